// Running the real frei0r hosts (melt, ffmpeg, GStreamer) from the tests, with the plug-ins just
// built as the only ones they find, and reading back what they wrote.
#pragma once

#include "tests/support/Shell.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lw::test {

/// Runs a shell command line with the built plug-ins' folder as the only frei0r folder; its
/// output and errors go to `log`. The shell's exit status.
int run(const std::string& command, const std::filesystem::path& log);
/// Every frame of a picture or movie as RGBA bytes, decoded by ffmpeg so that every file is read
/// alike (an RGB picture comes back opaque).
std::vector<unsigned char> pixels(const std::filesystem::path& file);
/// The word that starts a melt command line: scripts/melt-run.sh, which bounds melt in time and runs
/// it again when MLT's avformat consumer stops before its first frame (a start-up race of MLT 7.12).
std::string melt();
/// melt's command line that renders `what` (profile, producers, filters, transitions) into PNG
/// files `out`/fNNNN.png, every frame: `real_time=-1`, since melt's consumer drops frames on a busy
/// machine by default. `consumer` adds to the consumer's properties.
std::string meltToPngs(const std::string& what, const std::filesystem::path& out, const std::string& consumer = "");
/// Writes an MLT profile of width × height at 25 frames a second, square pixels and progressive,
/// so that melt scales nothing the tests give it.
void writeMeltProfile(const std::filesystem::path& file, int width, int height);
/// `dir`/fNNNN.png, frame `oneBased` numbered with `digits` digits, as the tests ask melt to write.
std::filesystem::path framePath(const std::filesystem::path& dir, int oneBased, int digits = 4);

} // namespace lw::test
