#include "cli/video/VideoReader.h"

#include "cli/video/Ffmpeg.h"
#include "compose/Image.h"
#include "compose/SampleMapping.h"
#include "values/CliError.h"

#include <algorithm>
#include <cstring>

namespace lw::cli {

using compose::Depth;
using compose::Image;

VideoReader::VideoReader(const ClipInfo& clip, Depth depth, const std::string& from)
    : clip_(clip), depth_(depth == Depth::k8 ? Depth::k8 : Depth::k16),
      ffmpeg_(
          [&] {
              auto args = ffmpegArgs();
              if (!clip.decoder.empty())
                  args.insert(args.end(), {"-c:v", clip.decoder});
              if (!from.empty())
                  args.insert(args.end(), {"-ss", from});
              // Every decoded frame once: no frames made up or dropped to fit a constant rate. ffmpeg
              // stands the picture upright by the display matrix, as players do.
              args.insert(args.end(),
                          {"-i", ffmpegFileName(clip.path), "-map", "0:" + std::to_string(clip.stream), "-fps_mode",
                           "passthrough", "-f", "rawvideo", "-pix_fmt", depth == Depth::k8 ? "argb" : "rgba64le", "-"});
              return args;
          }(),
          ChildProcess::Stream::none, ChildProcess::Stream::pipe)
{
}

bool VideoReader::next(Image& frame)
{
    if (ended_)
        return false;
    if (frame.depth != depth_ || frame.width != clip_.width || frame.height != clip_.height)
        frame = Image(depth_, clip_.width, clip_.height);
    // ffmpeg's argb is the host's 8-bit pixel, byte for byte; 16-bit samples come as RGBA on the
    // file's scale and are turned into host pixels.
    const std::size_t samples = std::size_t(clip_.width) * std::size_t(clip_.height) * 4;
    if (depth_ == Depth::k16)
        wide_.resize(samples);
    const std::size_t want = depth_ == Depth::k8 ? frame.bytes.size() : samples * sizeof(uint16_t);
    void* into = depth_ == Depth::k8 ? static_cast<void*>(frame.bytes.data()) : static_cast<void*>(wide_.data());
    const std::size_t got = ffmpeg_.read(into, want);
    if (got == want) {
        if (depth_ == Depth::k16)
            for (int y = 0; y < clip_.height; ++y) {
                Pixel16* row = frame.row<Pixel16>(y);
                const uint16_t* s = wide_.data() + std::size_t(y) * std::size_t(clip_.width) * 4;
                for (int x = 0; x < clip_.width; ++x, s += 4)
                    row[x] = {compose::file16ToHost(s[3]), compose::file16ToHost(s[0]), compose::file16ToHost(s[1]),
                              compose::file16ToHost(s[2])};
            }
        ++read_;
        return true;
    }
    ended_ = true;
    const int status = ffmpeg_.wait();
    const std::string why = reason(ffmpeg_, namesOf(clip_.path, clip_.path));
    if (status != 0 || got != 0)
        throw values::CliError("cannot read '" + clip_.path + "' at frame " + std::to_string(read_ + 1) + ": " +
                               (why.empty() ? "ffmpeg stopped (exit status " + std::to_string(status) + ")" : why));
    return false;
}

} // namespace lw::cli
