// A movie written frame by frame through ffmpeg, put in place only when it reads back whole.
#pragma once

#include "cli/system/ChildProcess.h"
#include "cli/system/TempFile.h"
#include "cli/video/Codecs.h"
#include "cli/video/FrameRate.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lw::cli {

/// Two clips' sound crossed over a turn as a plan's filter crosses it, for a join that copies the
/// clips' own packets either side of the crossfade.
struct Crossfade {
    std::string input, next; ///< the clips; empty when the plan is no crossfade of their own sound
    std::string inputEnd;    ///< the seconds INPUT is cut at, as the filter has them
    std::string fade;        ///< the seconds the crossfade lasts, as the filter has them
    std::string why;         ///< with no clips: why, when the plan crosses the clips' sound otherwise
};

/// Sound for a movie: extra inputs for ffmpeg and the filter that makes the track from them. The
/// frames are input 0; the sound inputs are numbered from 1.
struct AudioPlan {
    std::vector<std::string> inputs;
    std::vector<std::size_t> looped; ///< indexes into inputs of files read over and over
    std::string filter;              ///< an ffmpeg filter graph whose output is labelled [audio]; empty: no sound
    Crossfade crossed;               ///< the filter's crossfade of two clips, when it is only that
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
    /// True while nothing is written when the constructor's arguments were these: a writer started
    /// ahead, for a movie as it was expected, may then take the frames of the one asked for.
    [[nodiscard]] bool writes(const std::string& path, const Encoding& encoding, int width, int height, FrameRate rate,
                              int frames, const AudioPlan& audio, Existing existing) const;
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
    // ffmpeg's command line for the movie, written to `output`.
    static std::vector<std::string> commandLine(const Encoding& encoding, int width, int height, FrameRate rate,
                                                int frames, const AudioPlan& audio, const std::string& output);
    [[noreturn]] void fail(const std::string& what);
    // Throws CliError unless the temporary file probes with every frame written and their length.
    void checkWritten() const;

    std::string target_;
    int width_, height_;
    FrameRate rate_;
    Existing existing_;
    std::vector<std::string> made_; // the command line, but for the temporary file's name
    int written_ = 0;
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<ChildProcess> ffmpeg_;
};

} // namespace lw::cli
