// A run worked out before its frames: what it reads and of which kind, its depth and memory, the
// moving inputs probed, the timeline, and the checks on what it writes, all before anything is
// written; then the input at the render's resolution, where the frames go, and one estimate of
// what a frame needs. The plan's facts stay as they were made; what the run opens and reads as it
// goes (its memory, layers, frame sources, a book's pages) is the run's, in RunInputs.
#pragma once

#include "cli/book/Book.h"
#include "cli/input/FramePattern.h"
#include "cli/input/FrameSource.h"
#include "cli/input/Layers.h"
#include "cli/input/MemoryBudget.h"
#include "cli/output/ChunkRecord.h"
#include "cli/output/FrameOutput.h"
#include "cli/output/Progress.h"
#include "cli/request/Options.h"
#include "cli/request/RunSettings.h"
#include "cli/request/Timeline.h"
#include "cli/run/RunKind.h"
#include "cli/video/FrameRate.h"
#include "cli/video/Probe.h"
#include "cli/video/StreamCopy.h"
#include "compose/Image.h"
#include "minihost/Worlds.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

class InputLayer;

/// What a run opens and uses up as it goes, apart from its plan's facts: the memory it may hold,
/// the layers it has loaded, the frame sources of INPUT and NEXT (probed as the run is planned and
/// read as its frames are drawn), a join's probes of the clips' packets, and a book's pages. Not
/// copied: the layers count against the budget, and the sources read through the layers.
class RunInputs {
public:
    /// Nothing open yet but the memory --max-memory allows: the plan opens what its kind reads.
    explicit RunInputs(const Options& o) : budget(o.maxMemory ? o.maxMemory : defaultMaxMemory()) {}
    RunInputs(const RunInputs&) = delete;
    RunInputs& operator=(const RunInputs&) = delete;

    /// The layers at the run's depth and resolution, from the plan on.
    [[nodiscard]] Layers& layers() { return *layers_; }
    void openLayers(compose::Depth depth, int downsampleX, int downsampleY)
    {
        layers_.emplace(depth, downsampleX, downsampleY, budget);
    }

    MemoryBudget budget;

private:
    std::optional<Layers> layers_; // after the budget it counts against, before what reads through it

public:
    std::unique_ptr<FrameSource> inputSource; ///< a clip or sequence INPUT; null for a still
    std::unique_ptr<FrameSource> nextSource;  ///< a clip or sequence NEXT; null otherwise
    /// A movie turned between two clips: their first video streams' packets, probed from the start
    /// beside the clips' own probes, for a join to look at; not valid otherwise.
    std::future<CopyStream> inputStream, nextStream;
    std::unique_ptr<Book> book; ///< the pages of a book; null for any other run
    /// The movie's ffmpeg, started before the layer was read; null when it was not.
    std::unique_ptr<VideoWriter> earlyMovie;
};

/// A run of render or turn, planned: its facts, which do not change once it is made (the run holds
/// it const), while what it opened goes on in the run's RunInputs.
class RunPlan {
public:
    /// Finds the run's kind and depth, opens `inputs` at that depth and probes the clips and
    /// sequences among the inputs and the layer controls, lays out the timeline and checks the
    /// output and the report. Throws UsageError or CliError, and writes nothing.
    RunPlan(const Options& options, bool turn, RunInputs& inputs);
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;

    [[nodiscard]] const FrameRange& frames() const { return timeline.frames; }
    /// The whole run's frames, of which --chunk makes frames(); frames() without it.
    [[nodiscard]] const FrameRange& wholeRun() const { return whole_; }
    /// Where frame `f` is written.
    [[nodiscard]] std::string outputPath(int f) const
    {
        return movie ? options.output : frameFileName(options.output, f);
    }

    /// Where the frames go, a movie of the layer's size with its sound (its queue of frames held
    /// against the run's memory) or image files, with the progress told of each frame written;
    /// says the plan's notes and which clips' sound is left out. A chunk written as a movie gets
    /// `chunkRecord`, what it holds, for its record.
    [[nodiscard]] std::unique_ptr<FrameOutput> openOutput(const InputLayer& layer, Progress& progress,
                                                          RunInputs& inputs,
                                                          std::optional<ChunkRecord>& chunkRecord) const;
    /// Starts the movie's ffmpeg into `inputs` ahead of openOutput(), for a layer expected to be
    /// width × height, so that its start goes on beside the pictures' decoding; openOutput() takes it
    /// when the movie is that one after all. Starts nothing for a chunk, under --no-clobber, onto
    /// what is no file (a device, a pipe), or when anything about the movie would fail: openOutput()
    /// then tells it, in its place.
    void startMovie(int width, int height, RunInputs& inputs) const;

    /// What a frame whose output is width × height needs beyond what the run holds: the output
    /// world, and the larger of the effect's copy of a back page and the command's own copies (the
    /// frame cut to the layer, or the output with what a render lays under it, a colour filled to
    /// its size; and the whole encoding of a file written in place).
    [[nodiscard]] uint64_t frameBytes(int32_t width, int32_t height, const InputLayer& layer,
                                      const compose::Image* under) const;

    const Options& options;
    const RunSettings settings; ///< what the timeline, a book and the render's set-up read of the options
    const std::unique_ptr<const RunKind> kind; ///< what the run reads, its timeline and sound, how frames are made
    const bool movie;                          ///< the output is a movie, through ffmpeg
    const std::vector<BookPage> pages; ///< a book's, checked but not read; empty for any other run
    const compose::Depth depth;
    std::vector<const ClipInfo*> clips; ///< the clips among the inputs and the layer controls
    FrameRate rate;
    Timeline timeline;
    /// The layer's pixel aspect ratio, as the host gives it: --pixel-aspect, else an input clip's
    /// sample aspect ratio, else square. A movie is written with it.
    Ratio pixelAspect{1, 1};
    std::vector<std::string> notes; ///< lines said once the output is open: clips conformed or read at 8 bits

private:
    void probeClips(RunInputs& inputs);
    void conformClips();
    void checkLayerClips(const RunInputs& inputs) const;
    void holdClipFrames(MemoryBudget& budget) const;
    void check() const;
    // The clips' own sound over the whole run; no filter when none carries any.
    [[nodiscard]] AudioPlan clipsSound(const RunInputs& inputs) const;
    // The movie's encoding before a book's pages are looked at.
    [[nodiscard]] Encoding movieEncoding() const;
    // The movie of `encoding` over a width × height layer, without its sound; throws CliError when
    // the encoding does not take frames of that size.
    [[nodiscard]] MovieSpec movieSpec(const Encoding& encoding, int width, int height) const;

    std::vector<FrameSource*> clipSources_; // every clip once: INPUT, NEXT, the layer controls'
    FrameRange whole_;

    bool backPage_ = false; // the effect may copy a back page at the layer's size
    bool inPlace_ = false;  // the frames go to a device or pipe, which takes a whole encoding at once
};

/// The input as the host hands it to the effect: a world at the run's depth and resolution, held
/// against the run's memory, brought to each frame of a moving input; made by the run's kind
/// (RunKind::layer) from what it reads, INPUT's frames or a book's pages, at the first frame the
/// run draws.
class InputLayer {
public:
    virtual ~InputLayer() = default;
    InputLayer(const InputLayer&) = delete;
    InputLayer& operator=(const InputLayer&) = delete;

    /// Brings a moving input to frame `f` (the first frame is there already), or a book to the page
    /// that turns at `f`; throws CliError when a sequence's frame is not the size of its first.
    virtual void advance(int f) = 0;

    [[nodiscard]] PixelWorld& world() { return world_.world(); }

    double fullWidth = 0; ///< the layer at full resolution, in which positions are given
    double fullHeight = 0;
    int width = 0; ///< the world's
    int height = 0;

protected:
    InputLayer() = default;

    mh::OwnedWorld world_;
};

} // namespace lw::cli
