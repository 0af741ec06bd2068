// Movie files through ffmpeg: the command runs ffmpeg and ffprobe (Debian package ffmpeg) as
// child processes and trades raw frames with them through pipes; nothing of ffmpeg is linked.
#pragma once

#include "cli/ChildProcess.h"
#include "cli/TempFile.h"
#include "compose/Image.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

/// True when the extension names a movie (.mp4, .m4v, .mov, .mkv, .webm, .avi, .gif), which the
/// command reads and writes through ffmpeg rather than as an image.
bool isVideoPath(const std::string& path);

/// Throws CliError, naming the package to install, unless ffmpeg and ffprobe are on PATH.
void requireFfmpeg();

/// Frames per second as a ratio, as ffmpeg keeps it (30000/1001).
struct FrameRate {
    int num = 25;
    int den = 1;
    [[nodiscard]] double fps() const { return double(num) / double(den); }
    /// "25" or "30000/1001", as ffmpeg's options take it.
    [[nodiscard]] std::string text() const;
    bool operator==(const FrameRate&) const = default;
};

/// "25", "29.97", "30000/1001": a rate above 0 and at most 1000 frames a second.
std::optional<FrameRate> parseFrameRate(const std::string& text);

/// What ffprobe says of a clip's first video stream.
struct ClipInfo {
    std::string path;
    int width = 0;
    int height = 0;
    FrameRate rate;
    int frames = 0;     ///< counted from the stream's packets, not taken from the header
    bool audio = false; ///< the file has a sound stream
};

/// The name ffmpeg and ffprobe are given for a file: "file:" and its absolute path, so that no
/// part of it is taken for a protocol ("concat:", "pipe:"), an option or a URL.
std::string ffmpegFileName(const std::string& path);

/// Probes a clip; throws CliError naming the clip and ffprobe's complaint when it is not one.
ClipInfo probeClip(const std::string& path);

/// A clip's frames in order, decoded by an ffmpeg child into 8-bit host pixels: every frame
/// once, none repeated or dropped, whatever the stream's timestamps say.
class VideoReader {
public:
    explicit VideoReader(const ClipInfo& clip);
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
    ChildProcess ffmpeg_;
    int read_ = 0;
    bool ended_ = false;
};

/// How a movie is encoded: chosen from the extension, the user's codec and whether the frames
/// keep their transparency.
struct Encoding {
    std::string muxer;       ///< ffmpeg's name of the container format
    std::string codec;       ///< video encoder
    std::string pixelFormat; ///< empty: the encoder's own choice
    std::vector<std::string> options;
    std::string audioCodec; ///< empty: the container takes no sound
    bool alpha = false;     ///< the encoding keeps transparency; otherwise frames go over black
};

/// Throws CliError (a usage error) for an extension that is no movie, or a --crf the codec does
/// not take. `codec` empty: the default for the container; `keepAlpha`: the frames have
/// transparency worth keeping.
Encoding chooseEncoding(const std::string& path, const std::string& codec, std::optional<int> crf, bool keepAlpha);

/// Sound for a movie: extra inputs for ffmpeg and the filter that makes the track from them. The
/// frames are input 0; the sound inputs are numbered from 1.
struct AudioPlan {
    std::vector<std::string> inputs;
    std::vector<std::size_t> looped; ///< indexes into inputs of files read over and over
    std::string filter; ///< an ffmpeg filter graph whose output is labelled [audio]; empty: no sound
};

/// A movie written frame by frame through an ffmpeg child, under a temporary name that is renamed
/// onto the target only when ffmpeg has exited with 0, said nothing (it says only errors), and
/// the file reads back with every frame and the whole duration; otherwise the target is left as
/// it was.
class VideoWriter {
public:
    /// Starts ffmpeg for `frames` frames of width × height at `rate`.
    VideoWriter(const std::string& path, const Encoding& encoding, int width, int height, FrameRate rate, int frames,
                const AudioPlan& audio);
    /// Without finish(): ffmpeg is killed and the temporary file removed.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    /// Sends one 8-bit frame of the movie's size. Throws CliError with ffmpeg's last error line
    /// when ffmpeg has stopped.
    void write(const compose::Image& frame);
    /// Ends the input, waits for ffmpeg, checks the file and puts it in place; throws CliError on
    /// failure, with ffmpeg's reason.
    void finish();
    /// Stops ffmpeg at once, so that a write blocked on another thread returns (and fails).
    void abort() { ffmpeg_->signalKill(); }

private:
    [[noreturn]] void fail(const std::string& what);
    // Throws CliError unless the temporary file probes with every frame written and their length.
    void checkWritten() const;

    std::string target_;
    int width_, height_;
    FrameRate rate_;
    int written_ = 0;
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<ChildProcess> ffmpeg_;
};

} // namespace lw::cli
