// Movie files through ffmpeg: the command runs ffmpeg and ffprobe (Debian package ffmpeg) as
// child processes and trades raw frames with them through pipes; nothing of ffmpeg is linked.
#pragma once

#include "cli/system/ChildProcess.h"
#include "cli/system/TempFile.h"
#include "compose/Image.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lw::cli {

/// A movie container the command writes: its extensions, ffmpeg's muxer, the sound it carries and
/// the encoders chosen when --codec is not given.
struct Container {
    std::string muxer;
    std::vector<std::string> extensions; ///< lower case, with the dot; the first is the usual one
    std::string audioCodec;              ///< empty: no sound
    std::string defaultCodec;
    std::string alphaCodec; ///< for frames with transparency; empty: defaultCodec, over black
};
const std::vector<Container>& containers();

/// What the command knows of an encoder: the containers that hold it, what it takes and what it
/// needs. One table, from which the choice, the checks, the messages and --help's text come.
struct CodecRules {
    std::string name;                         ///< as ffmpeg names the encoder
    std::vector<std::string> containers;      ///< muxers that hold it
    std::optional<int> crf;                   ///< takes --crf, with this default
    std::string pixelFormat;                  ///< for opaque frames; empty: the encoder's own
    std::optional<std::string> alphaFormat;   ///< keeping transparency (empty: the encoder's own); none: it keeps none
    std::vector<std::string> alphaContainers; ///< where its transparency is kept; empty: all of its own
    bool evenSides = false;                   ///< its pixel format needs an even width and height
    int minSide = 1;                          ///< the least width and height it takes
    std::vector<std::string> options;         ///< always given
    std::vector<std::string> alphaOptions;    ///< given when keeping transparency
    /// Pieces it encoded apart, with the same settings and in the same YUV format, join into one
    /// stream that decodes (found so with ffmpeg 5.1's concat); its RGB and palette formats do not.
    bool joins = false;
};
const std::vector<CodecRules>& codecs();
/// The rules of an encoder, or nullptr for one the command does not know.
const CodecRules* findCodec(const std::string& name);

/// --codec's and --crf's help, from the tables.
std::string codecHelp();
std::string crfHelp();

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

/// A clip's first video stream as ffprobe describes it, and as a player shows it: upright, at
/// its own pixel shape, each frame for as long as its timestamps say.
struct ClipInfo {
    std::string path;
    int stream = 0; ///< the stream's index in the file
    int width = 0;  ///< upright: a clip turned a quarter by its display matrix has its sides swapped
    int height = 0;
    int rotation = 0;             ///< the quarter turns (0 to 3) that stand the stored picture upright
    FrameRate sampleAspect{1, 1}; ///< a pixel's width to its height, upright
    FrameRate rate;               ///< the stream's rate; a variable one's average
    int frames = 0;               ///< the frames ffmpeg hands over: packets an edit list drops are not counted
    bool variable = false;        ///< the frames are not one frame apart at `rate`
    int bits = 8;                 ///< bits a sample as stored (a 10-bit clip: 10)
    bool alpha = false;           ///< the stream stores transparency
    std::string decoder;          ///< empty: ffmpeg's own choice; libvpx-vp9 for VP9 with alpha
    bool audio = false;           ///< the file has a sound stream
    /// Presentation times of the frames handed over, in order, in units of `timeBase` seconds;
    /// empty when the stream has none.
    std::vector<int64_t> times;
    FrameRate timeBase{1, 1};
};

/// The name ffmpeg and ffprobe are given for a file: "file:" and its absolute path, so that no
/// part of it is taken for a protocol ("concat:", "pipe:"), an option or a URL.
std::string ffmpegFileName(const std::string& path);

/// Probes a clip; throws CliError naming the clip and ffprobe's complaint when it is not one.
ClipInfo probeClip(const std::string& path);

/// The clip conformed to a constant `rate`, as an editor conforms it: for each frame at `rate`,
/// the index (from 0) of the clip's frame showing then, frames repeated or dropped at their
/// timestamps. A clip without timestamps, or one already at `rate`, maps frame for frame.
std::vector<int> conformFrames(const ClipInfo& clip, const FrameRate& rate);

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

/// How a movie is encoded: chosen from the extension, the user's codec and whether the frames
/// keep their transparency.
struct Encoding {
    std::string muxer;       ///< ffmpeg's name of the container format
    std::string codec;       ///< video encoder
    std::string pixelFormat; ///< empty: the encoder's own choice
    std::vector<std::string> options;
    std::string filter;           ///< ffmpeg's video filter graph before the encoder; empty: none
    std::string audioCodec;       ///< empty: the container takes no sound
    bool alpha = false;           ///< the encoding keeps transparency; otherwise frames go over black
    FrameRate sampleAspect{1, 1}; ///< a pixel's width to its height, declared in the file
    bool evenSides = false;       ///< the encoder takes only an even width and height
    int minSide = 1;              ///< the least width and height the encoder takes
};

/// Throws CliError (a usage error) for an extension that is no movie, a codec the container does not
/// hold, or a --crf the codec does not take. `codec` empty: the default for the container;
/// `keepAlpha`: the frames have transparency worth keeping.
Encoding chooseEncoding(const std::string& path, const std::string& codec, std::optional<int> crf, bool keepAlpha);

/// Throws CliError, saying what to do, when the encoder does not take frames of this size.
void checkFrameSize(const std::string& path, const Encoding& encoding, int width, int height);

/// Sound for a movie: extra inputs for ffmpeg and the filter that makes the track from them. The
/// frames are input 0; the sound inputs are numbered from 1.
struct AudioPlan {
    std::vector<std::string> inputs;
    std::vector<std::size_t> looped; ///< indexes into inputs of files read over and over
    std::string filter;              ///< an ffmpeg filter graph whose output is labelled [audio]; empty: no sound
};

/// A movie written frame by frame through an ffmpeg child, under a temporary name that is renamed
/// onto the target only when ffmpeg has exited with 0, said nothing (it says only errors), and
/// the file reads back with every frame and the whole duration; otherwise the target is left as
/// it was.
class VideoWriter {
public:
    /// Starts ffmpeg for `frames` frames of width × height at `rate`; `existing` says what becomes
    /// of a file at `path` by the time the movie is put in place.
    VideoWriter(const std::string& path, const Encoding& encoding, int width, int height, FrameRate rate, int frames,
                const AudioPlan& audio, Existing existing = Existing::replace);
    /// Without finish(): ffmpeg is killed and the temporary file removed.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    /// Sends one frame of the movie's size, 8-bit pixels in the host's order (ffmpeg's argb), rows
    /// packed. Throws CliError with ffmpeg's last error line when ffmpeg has stopped.
    void write(std::span<const std::byte> pixels);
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
