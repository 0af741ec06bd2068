// Checks on the files a run will write, made before anything is written, at a cost that does not
// grow with the number of frames.
#pragma once

#include "cli/input/FramePattern.h"

#include <string>
#include <vector>

namespace lw::cli {

/// A file the run reads, and what it is to the user ("the input", "--back-page", …).
struct ReadFile {
    std::string path;
    std::string role;
};

/// Throws CliError naming the first frame of `frames` whose name under `pattern` cannot be
/// written (a folder, or a link that leads nowhere, is in the way). Looks through the pattern's
/// folder once instead of at every frame's name; a pattern in the folder part is left to the
/// check each frame gets as it is written.
void checkFrameNames(const std::string& pattern, const FrameRange& frames);

/// Throws (UsageError or CliError) when the run's output cannot be written: a movie's file, or any
/// frame of `frames` an image pattern names, that is one of `reads` (as checkReportPath tells files
/// apart, a sequence's frames found in its folder); an image format, a frame pattern for more than
/// one frame, and every frame's name.
void checkOutput(const std::string& output, bool noClobber, const FrameRange& frames,
                 const std::vector<ReadFile>& reads);

/// A device or a pipe: written in place, as a whole, and never replaced.
bool writtenInPlace(const std::string& path);

/// Throws CliError when `noClobber` is set and `path` exists (as anything, a link too).
void refuseToClobber(const std::string& path, bool noClobber);

/// For --no-clobber: throws CliError, as refuseToClobber does, for the first frame of `frames`
/// whose name under `pattern` exists. One look through the pattern's folder, as above.
void refuseToClobberAny(const std::string& pattern, const FrameRange& frames);

/// Throws CliError when `report` is the same file as one the run reads (for a sequence, any of its
/// frames), or as the output (for a frame pattern, as any frame of `frames`): the same path once
/// links and "." and ".." are resolved, or the same file (device and inode) where it exists. A device or pipe is written in
/// place, replaces nothing, and is not refused.
void checkReportPath(const std::string& report, const std::vector<ReadFile>& reads, const std::string& output,
                     const FrameRange& frames);

} // namespace lw::cli
