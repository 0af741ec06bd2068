// The pictures a run hands the effect: its input, NEXT, backgrounds and layer controls, from files
// or the embedded page, at the run's depth and resolution.
#pragma once

#include "cli/input/FrameSource.h"
#include "cli/input/MemoryBudget.h"
#include "compose/Image.h"
#include "host/HostInterface.h"
#include "minihost/Worlds.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lw::cli {

/// The input spelling of the embedded default page, optionally with a size: "page:" or "page:WxH".
inline constexpr const char* kPageInputPrefix = "page:";

/// The embedded page: no input at all, "page:" or "page:WxH".
bool isPageInput(const std::string& input);

/// The pictures of one run at its depth and resolution, kept alive while the host points at them,
/// and counted against the run's memory before they are made.
class Layers {
public:
    Layers(compose::Depth depth, int downsampleX, int downsampleY, MemoryBudget& budget)
        : depth_(depth), dx_(downsampleX), dy_(downsampleY), budget_(budget)
    {
    }

    /// The image at full resolution, from a file or the embedded page.
    [[nodiscard]] compose::Image full(const std::string& input) const;
    /// The image as the host hands it to the effect: at the render's depth and resolution.
    [[nodiscard]] compose::Image atResolution(const compose::Image& full) const
    {
        return compose::downsample(full, dx_, dy_);
    }
    /// The image at resolution, held for the rest of the run.
    [[nodiscard]] compose::Image load(const std::string& input) const;
    /// What reading the image file `input` at full resolution takes at its peak, from its header;
    /// throws CliError as full() would.
    [[nodiscard]] uint64_t readingBytes(const std::string& input) const;
    /// Starts decoding the image file `input` on a thread of its own, beside whatever the run reads
    /// meanwhile; the next full(input) takes those pixels after making its own checks, and tells a
    /// failure of the decode as its own. Starts nothing unless the budget has room for that read
    /// beside `alongside` bytes being read at the same time, nor when the header cannot be read.
    void readAhead(const std::string& input, uint64_t alongside);

    /// A world for a layer control, loaded once per file and held for the rest of the run; a
    /// clip's or a sequence's world holds the frame of advance().
    PixelWorld* world(const std::string& path);
    /// A clip or sequence for a layer control, probed (once per file) but not yet read.
    FrameSource& source(const std::string& path);
    /// The clips and sequences among the layer controls.
    [[nodiscard]] const std::map<std::string, std::unique_ptr<FrameSource>>& moving() const { return moving_; }
    /// Brings every moving layer to its frame `number`, in place: the host keeps pointing at it.
    void advance(int number);

    /// The world of "--back-page next", empty until showNext(); the host keeps pointing at it.
    PixelWorld* nextWorld() { return nextWorld_.get(); }
    /// NEXT's picture at resolution into nextWorld(), in place; the first one is counted and held
    /// against the run's memory.
    void showNext(const compose::Image& next);

private:
    void require(const std::string& input, int w, int h, uint64_t fileBytes) const;
    [[nodiscard]] uint64_t peakBytes(int w, int h, uint64_t fileBytes) const;

    compose::Depth depth_;
    int dx_, dy_;
    MemoryBudget& budget_;
    std::map<std::string, std::unique_ptr<mh::OwnedWorld>> worlds_;
    std::map<std::string, std::unique_ptr<FrameSource>> moving_;
    mh::OwnedWorld nextWorld_;
    bool nextHeld_ = false;
    // Decodes under way, by file, until full() takes them.
    mutable std::mutex aheadMutex_;
    mutable std::map<std::string, std::future<compose::Image>> ahead_;
};

} // namespace lw::cli
