#include "cli/video/VideoWriter.h"

#include "cli/Cpus.h"
#include "cli/video/Ffmpeg.h"
#include "compose/Image.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace lw::cli {

using values::CliError;
using values::parseInteger;

namespace {

// Past eight threads a frame's slices are too thin to pay for their start.
int scalerThreads() { return std::clamp(cpusAllowed(), 1, 8); }

} // namespace

std::vector<std::string> VideoWriter::commandLine(const Encoding& encoding, int width, int height, FrameRate rate,
                                                  int frames, const AudioPlan& audio, const std::string& output)
{
    auto args = ffmpegArgs();
    args.insert(args.end(),
                {"-y", "-f", "rawvideo", "-pix_fmt", "argb", "-s", std::to_string(width) + "x" + std::to_string(height),
                 "-framerate", rate.text(), "-thread_queue_size", "2", "-i", "pipe:0"});
    for (std::size_t i = 0; i < audio.inputs.size(); ++i) {
        if (std::find(audio.looped.begin(), audio.looped.end(), i) != audio.looped.end())
            args.insert(args.end(), {"-stream_loop", "-1"});
        args.insert(args.end(), {"-i", ffmpegFileName(audio.inputs[i])});
    }
    // ffmpeg reads its inputs on threads of their own only when it has more than one. Alone, the
    // frames are read on the thread that scales and encodes them, a pipe's worth (1 MiB) at a time
    // with a turn of both processes for each, so that reading a 1080p frame took as long as turning
    // it into the encoder's format. An input that is never mapped (an empty one) gives the pipe a
    // reader of its own, and leaves the movie's bytes as they are. That reader holds two frames
    // ahead at most (the frames' -thread_queue_size): ffmpeg's eight would be 66 MB at 1080p.
    if (audio.inputs.empty())
        args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "gray", "-s", "2x2", "-i", ffmpegFileName("/dev/null")});
    if (!audio.filter.empty())
        args.insert(args.end(), {"-filter_complex", audio.filter});
    args.insert(args.end(), {"-map", "0:v:0"});
    if (!audio.filter.empty() && !encoding.audioCodec.empty())
        args.insert(args.end(), {"-map", "[audio]", "-c:a", encoding.audioCodec});
    args.insert(args.end(), {"-c:v", encoding.codec});
    if (!encoding.pixelFormat.empty())
        args.insert(args.end(), {"-pix_fmt", encoding.pixelFormat});
    args.insert(args.end(), encoding.options.begin(), encoding.options.end());
    // The pixels keep their shape: a player widens an anamorphic frame by its sample aspect ratio.
    const FrameRate& sar = encoding.sampleAspect;
    std::string filter = "setsar=" + std::to_string(sar.num) + "/" + std::to_string(sar.den);
    // ffmpeg's scaler turns the frames into the encoder's format on one thread unless it is given
    // more, and at 1080p that is what the encoder waits for. Its slices come out byte for byte as
    // one thread's; a graph of its own (a GIF's palette) is left as it is.
    const std::string threads = "threads=" + std::to_string(scalerThreads());
    if (encoding.filter.empty())
        filter += ",scale=" + threads;
    else if (encoding.filter.rfind("scale=", 0) == 0 && encoding.filter.find_first_of(",;[") == std::string::npos)
        filter += "," + encoding.filter + ":" + threads;
    else
        filter += "," + encoding.filter;
    args.insert(args.end(), {"-vf", filter});
    // The sound ends with the last frame.
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(frames) / rate.fps());
    args.insert(args.end(), {"-t", seconds, "-f", encoding.muxer, output});
    return args;
}

VideoWriter::VideoWriter(const std::string& path, const Encoding& encoding, int width, int height, FrameRate rate,
                         int frames, const AudioPlan& audio, Existing existing)
    : target_(path), width_(width), height_(height), rate_(rate), existing_(existing),
      made_(commandLine(encoding, width, height, rate, frames, audio, ""))
{
    file_ = std::make_unique<TempFile>(path, existing);
    const auto args = commandLine(encoding, width, height, rate, frames, audio, ffmpegFileName(file_->path()));
    ffmpeg_ = std::make_unique<ChildProcess>(args, ChildProcess::Stream::pipe, ChildProcess::Stream::none);
}

bool VideoWriter::writes(const std::string& path, const Encoding& encoding, int width, int height, FrameRate rate,
                         int frames, const AudioPlan& audio, Existing existing) const
{
    return written_ == 0 && path == target_ && existing == existing_ &&
           made_ == commandLine(encoding, width, height, rate, frames, audio, "");
}

VideoWriter::~VideoWriter()
{
    // The child first: it must not write on into the temporary file once that is removed.
    ffmpeg_.reset();
    file_.reset();
}

void VideoWriter::fail(const std::string& what)
{
    ffmpeg_->kill();
    // ffmpeg names the temporary file it wrote; the user knows the target.
    std::string why = reason(*ffmpeg_, namesOf(file_->path(), target_));
    throw CliError(writeFailure(target_, what + (why.empty() ? std::string() : ": " + why)));
}

void VideoWriter::write(std::span<const std::byte> pixels)
{
    if (pixels.size() != std::size_t(width_) * std::size_t(height_) * sizeof(Pixel8))
        throw std::logic_error("a movie frame of another size");
    if (!ffmpeg_->write(pixels.data(), pixels.size())) {
        // Whatever ffmpeg wrote before stopping says why.
        (void)ffmpeg_->wait();
        fail("ffmpeg stopped at frame " + std::to_string(written_ + 1));
    }
    ++written_;
}

void VideoWriter::checkWritten() const
{
    const std::string what = writeFailure(target_, "ffmpeg finished, but the file it wrote cannot be read back");
    const nlohmann::json j =
        probeJson(file_->path(), "stream=codec_type,nb_read_packets:format=duration", what, target_);
    int frames = 0;
    double seconds = -1;
    try {
        for (const auto& s : j.value("streams", nlohmann::json::array()))
            if (s.value("codec_type", "") == "video") {
                frames = parseInteger<int>(s.value("nb_read_packets", "0")).value_or(0);
                break;
            }
        if (j.contains("format") && j["format"].contains("duration")) {
            const std::string text = j["format"]["duration"].get<std::string>();
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (ec != std::errc() || end != text.data() + text.size())
                seconds = -1;
        }
    } catch (const nlohmann::json::exception&) {
        seconds = -1;
    }
    if (frames != written_)
        throw CliError(writeFailure(target_, "ffmpeg finished, but the file holds " + std::to_string(frames) + " of " +
                                                 std::to_string(written_) + " frames"));
    // Containers round the last frame's length (a GIF keeps hundredths of a second): a frame's worth.
    const double expected = double(written_) / rate_.fps();
    if (!(seconds >= expected - 1.0 / rate_.fps() - 0.01)) {
        char text[128];
        if (seconds < 0)
            std::snprintf(text, sizeof text, "ffmpeg finished, but the file gives no duration (%.3f s written)",
                          expected);
        else
            std::snprintf(text, sizeof text, "ffmpeg finished, but the file lasts %.3f of %.3f s", seconds, expected);
        throw CliError(writeFailure(target_, text));
    }
}

void VideoWriter::finish()
{
    const int status = ffmpeg_->wait();
    if (status != 0)
        fail("ffmpeg failed (exit status " + std::to_string(status) + ")");
    // ffmpeg says nothing at this log level unless something failed; it may still exit with 0,
    // as it does when the disk fills as the file is closed.
    if (ffmpeg_->wroteErrors())
        fail("ffmpeg failed");
    // A device or pipe holds nothing to read back.
    if (!file_->inPlace())
        checkWritten();
    file_->commit();
}

} // namespace lw::cli
