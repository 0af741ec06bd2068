// A clip's frames decoded by ffmpeg, in order.
#pragma once

#include "cli/system/ChildProcess.h"
#include "cli/video/Probe.h"
#include "compose/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lw::cli {

/// A clip's frames in order, decoded by an ffmpeg child into host pixels, 8-bit or, for `depth`
/// 16 or float, 16-bit: every frame once, none repeated or dropped, whatever the stream's
/// timestamps say (conforming is the caller's).
class VideoReader {
public:
    /// `from` (seconds as ffmpeg takes them): reading starts at the first frame at or after it.
    VideoReader(const ClipInfo& clip, compose::Depth depth, const std::string& from = {});
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    /// The next frame into `frame` (resized to the clip's size); false at the clip's end. Throws
    /// CliError with ffmpeg's last error line when decoding fails.
    bool next(compose::Image& frame);
    /// Frames read so far.
    [[nodiscard]] int framesRead() const { return read_; }
    [[nodiscard]] const ClipInfo& clip() const { return clip_; }

private:
    ClipInfo clip_;
    compose::Depth depth_;
    ChildProcess ffmpeg_;
    std::vector<uint16_t> wide_; // a 16-bit frame as ffmpeg hands it, before it becomes host pixels
    int read_ = 0;
    bool ended_ = false;
};

} // namespace lw::cli
