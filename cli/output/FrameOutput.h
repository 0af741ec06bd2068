// Where a run's frames go: an image file per frame, encoded on several threads while the next
// frames render and put on disk in frame order; or one movie, streamed to ffmpeg.
#pragma once

#include "cli/input/ImageFile.h"
#include "cli/input/MemoryBudget.h"
#include "cli/output/OrderedWriter.h"
#include "cli/video/Codecs.h"
#include "cli/video/FrameRate.h"
#include "cli/video/VideoWriter.h"
#include "compose/FramePass.h"
#include "compose/Image.h"
#include "minihost/Worlds.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

/// Frames a movie holds between the render and ffmpeg.
inline constexpr int kMoviePendingFrames = 4;

/// Holds in `budget` what a movie's frames take on their way to ffmpeg: the 8-bit frames waiting
/// for it and the one being made, and, for frames that wait at `keptAt` before they are made 8-bit
/// (the join's), those too. Throws CliError, as MemoryBudget::require does, when it cannot.
void holdMovieQueue(MemoryBudget& budget, int width, int height, std::optional<compose::Depth> keptAt = std::nullopt);

/// What a movie is made of, known once the inputs are probed.
struct MovieSpec {
    int width = 0;
    int height = 0;
    FrameRate rate;
    int frames = 0;
    Encoding encoding;
    AudioPlan audio;
};

/// A movie's frame: the layer's picture and what lies beneath it, made into the movie's 8-bit
/// pixels by FrameOutput::put in one pass on up to `threads` threads of the minimal host's pool
/// (0 = every core). The rows it points at are read during put() only.
struct MovieFrame {
    compose::LayeredFrame frame;
    int threads = 1;
};

class FrameOutput {
public:
    /// Image files, each written with `settings`; `noClobber` refuses to replace a file. Frames
    /// waiting to be written take at most `pendingBytes` (1 GiB at most; one frame at least).
    FrameOutput(const WriteSettings& settings, bool noClobber, uint64_t pendingBytes);
    /// A movie at `path`; through `early` when that writer was started for this very movie.
    FrameOutput(const std::string& path, const MovieSpec& movie, bool noClobber,
                std::unique_ptr<VideoWriter> early = nullptr);
    /// Without finish(): what is not yet on disk is dropped, and a movie is not written.
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    /// Takes the next frame. Image files go to `path`; a movie's frames must have its size and
    /// are laid over black when its encoding has no transparency. Throws the first failure of
    /// this or an earlier frame. A format without transparency says so once, on standard error.
    void put(const std::string& path, compose::Image image);
    /// A movie's frame of its size, made into its 8-bit pixels now (over black when its encoding
    /// has no transparency) and sent to ffmpeg in order; throws std::logic_error for image files.
    void put(const std::string& path, const MovieFrame& frame);
    /// An image file written straight from the host's world, kept until it is written.
    void put(const std::string& path, mh::OwnedWorld world);
    /// Waits until every frame is written and the movie is in place; throws CliError.
    void finish();
    /// Called with the number of frames on disk (or in ffmpeg) after each, on a writing thread.
    void onWritten(std::function<void(int)> call) { onWritten_ = std::move(call); }
    /// Where a warning line goes (default: standard error), on a writing thread.
    void onSay(std::function<void(const std::string&)> call) { say_ = std::move(call); }

private:
    // The job of one image file; `pixels` is an Image or a host world, kept until written.
    template <class Pixels> void putFile(const std::string& path, Pixels pixels);
    void written(const WrittenImage& file, const std::string& path);
    using Pixels8 = std::shared_ptr<std::vector<std::byte>>;
    // A movie's frame buffer, reused once ffmpeg has it: the pending frames and the one being made.
    Pixels8 takeBuffer();
    void giveBack(Pixels8 pixels);
    // --no-clobber also keeps a file that comes to be at an output's name while the run goes on.
    [[nodiscard]] Existing existing() const { return noClobber_ ? Existing::keep : Existing::replace; }

    WriteSettings settings_;
    bool noClobber_ = false;
    uint64_t pendingBytes_ = 0;
    bool warnedTransparency_ = false;
    std::optional<MovieSpec> movie_;
    std::mutex sparesMutex_;
    std::vector<Pixels8> spares_; // of a movie: at most kMoviePendingFrames + 1 are ever made
    std::function<void(int)> onWritten_;
    std::function<void(const std::string&)> say_;
    int written_ = 0; // counted in the commits, which run one at a time
    std::unique_ptr<VideoWriter> video_;
    std::unique_ptr<OrderedWriter> writer_; // after video_: its jobs write to the movie
};

} // namespace lw::cli
