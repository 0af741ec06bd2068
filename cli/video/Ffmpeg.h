// ffmpeg and ffprobe as the command runs them: as child processes (nothing of ffmpeg is linked),
// with one start to their command lines, one reading of their complaints and of their ratios, and
// one way to run ffprobe, whose answer is capped or read as it comes.
#pragma once

#include "cli/system/ChildProcess.h"
#include "cli/video/FrameRate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lw::cli {

/// The start of every ffmpeg command line: quiet but for errors, never reading the terminal, no
/// banner.
std::vector<std::string> ffmpegArgs();

/// ffmpegArgs() for a file the command has made the place for (a temporary file or piece): "-y",
/// since nothing of the user's is there to keep.
std::vector<std::string> ffmpegReplacing();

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

/// Throws CliError "WHAT: WHY" when a tool ended with a status other than 0 or complained (`why`
/// not empty); without a complaint, WHY is "TOOL failed (exit status N)".
void requireSuccess(int status, const std::string& why, const std::string& what, const std::string& tool = "ffmpeg");

/// ffprobe's "30000/1001" or "64:45", both parts above 0; nullopt for "0/0", "N/A" and the like.
std::optional<std::pair<int64_t, int64_t>> parseRatio(const std::string& text);

/// parseRatio's ratio in lowest terms, as a rate or an aspect ratio.
std::optional<FrameRate> probedRate(const std::string& text);

/// A packet as ffprobe lists it (packetListing): its times where it has them, and its flags
/// ("K_", "__D").
struct ListedPacket {
    std::optional<int64_t> pts;
    std::optional<int64_t> dts;
    std::string_view flags;
};

/// ffprobe's options for a line a packet of stream `selected` ("0", "v:0"), in decode order,
/// which Ffprobe::packets reads.
std::vector<std::string> packetListing(const std::string& selected);

/// ffprobe on one file, started at once and read when wanted, so that two of them can work side
/// by side. Every probe of the command is one: the same start, the same stall timeout, the same
/// bound on what is read, and the same message when it fails: `what`, then why ffprobe was stopped
/// (no progress, an answer too long, the reader's own reason) or its last complaint with the file
/// under the user's name (`shown`), or "ffprobe failed".
class Ffprobe {
public:
    /// A reader of the answer, a line at a time without its newline: empty to read on, or why
    /// ffprobe is stopped.
    using Reader = std::function<std::string(std::string_view line)>;

    /// Starts `ffprobe -v error OPTIONS -i file:PATH` (a file, whatever its name says).
    Ffprobe(const std::string& path, const std::vector<std::string>& options, std::string what, std::string shown);

    /// Hands the answer to `take` a line at a time, however long the answer (a packet list), then
    /// waits for ffprobe; throws CliError when it failed. A single line past a few MiB stops it.
    void lines(const Reader& take);
    /// The whole answer as JSON, up to a few MiB: a longer one stops ffprobe. Throws CliError
    /// when it failed or said something else.
    nlohmann::json json();
    /// Hands each packet of a packetListing answer to `take` as it comes, then waits as lines()
    /// does; more packets than any clip has (a day at 120 fps) stop ffprobe.
    void packets(const std::function<void(const ListedPacket&)>& take);

private:
    ChildProcess child_;
    std::string path_, what_, shown_;
};

/// ffprobe's JSON on `path` (a file, whatever its name says), for `entries`, its packets counted;
/// throws CliError with `what`, ffprobe's complaint and the user's name (`shown`) for it.
nlohmann::json probeJson(const std::string& path, const std::string& entries, const std::string& what,
                         const std::string& shown);

} // namespace lw::cli
