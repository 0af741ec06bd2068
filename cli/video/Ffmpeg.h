// ffmpeg and ffprobe as the command runs them: as child processes (nothing of ffmpeg is linked),
// with one start to their command lines, one reading of their complaints and of their ratios, and
// one probe whose answer is capped.
#pragma once

#include "cli/system/ChildProcess.h"
#include "cli/video/FrameRate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lw::cli {

/// The start of every ffmpeg command line: quiet but for errors, never reading the terminal, no
/// banner.
std::vector<std::string> ffmpegArgs();

/// The name ffmpeg and ffprobe are given for a file: "file:" and its absolute path, so that no
/// part of it is taken for a protocol ("concat:", "pipe:"), an option or a URL.
std::string ffmpegFileName(const std::string& path);

/// Throws CliError, naming the package to install, unless ffmpeg and ffprobe are on PATH.
void requireFfmpeg();

/// Names ffmpeg was given for a file, each with the name the user knows it by.
using Names = std::vector<std::pair<std::string, std::string>>;

/// The names a path may appear under in ffmpeg's messages, longest first, each with the user's.
Names namesOf(const std::string& path, const std::string& shown);

/// An error line of ffmpeg's or ffprobe's without the "[matroska,webm @ 0x5625d2c1f8c0] " that
/// names its part, and with the names given (a temporary file, a "file:" name) turned back into
/// the user's.
std::string cleanedErrorLine(std::string line, const Names& names = {});

/// Why a child failed: why the command stopped it, else its last error line, cleaned.
std::string reason(const ChildProcess& child, const Names& names = {});

/// ffprobe's "30000/1001" or "64:45", both parts above 0; nullopt for "0/0", "N/A" and the like.
std::optional<std::pair<int64_t, int64_t>> parseRatio(const std::string& text);

/// parseRatio's ratio in lowest terms, as a rate or an aspect ratio.
std::optional<FrameRate> probedRate(const std::string& text);

/// A child's whole standard output, up to a few MiB: a program that says more is stopped.
std::string readAnswer(ChildProcess& child);

/// ffprobe's JSON on `path` (a file, whatever its name says), for `entries`, its packets counted;
/// throws CliError with `what`, ffprobe's complaint and the user's name (`shown`) for it.
nlohmann::json probeJson(const std::string& path, const std::string& entries, const std::string& what,
                         const std::string& shown);

} // namespace lw::cli
