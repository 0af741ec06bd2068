// A joined movie's sound, made beside the render. When both clips' sound is AAC of one rate and
// layout and the movie's is AAC too, INPUT's packets up to the crossfade and NEXT's after it go
// into the movie as they are, and only the crossfade is encoded, cut at AAC's 1024-sample frames
// so that each seam overlaps two encodings of the same sound. Otherwise the whole track is
// encoded again from the clips, as a full render makes it.
#pragma once

#include "cli/video/StreamCopy.h"
#include "cli/video/VideoWriter.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lw::cli {

/// The movie's sound written to an MP4 of its own beside the render.
class SoundJoin {
public:
    /// Starts making `seconds` of `sound` (the full render's plan) into `to`: copied from the clips
    /// where its crossfade allows, else encoded whole with `codec`.
    SoundJoin(const AudioPlan& sound, const std::string& codec, double seconds, std::string to);
    /// Stops what still runs.
    ~SoundJoin();
    SoundJoin(const SoundJoin&) = delete;
    SoundJoin& operator=(const SoundJoin&) = delete;

    /// Waits for the sound; throws CliError with ffmpeg's complaint.
    void finish();
    /// How the sound was made, for -v; after finish().
    [[nodiscard]] const std::string& said() const { return said_; }

private:
    // The sound copied and crossed; empty when it was, else why it is to be encoded whole.
    std::string join(const Crossfade& clips, double seconds);
    // A child that the destructor can stop, until it goes.
    struct Forget {
        SoundJoin* join;
        void operator()(ChildProcess* child) const;
    };
    using Child = std::unique_ptr<ChildProcess, Forget>;
    Child start(const std::vector<std::string>& args, bool input, bool output);

    const std::string to_;
    std::unique_ptr<ToolRun> whole_; // a full encode started at once
    std::future<std::string> made_;  // the join, or the full encode it fell back to
    std::string said_;
    std::atomic<bool> stopping_{false};
    std::mutex childrenLock_;
    std::vector<ChildProcess*> children_;
};

} // namespace lw::cli
