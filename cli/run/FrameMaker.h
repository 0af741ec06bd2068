// How a run makes each frame from its layer, chosen once for the run: a render keeps what the
// effect draws, at the size and origin it asks for; a turn keys the fold and keeps the layer's own
// area, over NEXT.
#pragma once

#include "cli/output/FrameOutput.h"
#include "cli/run/RunPlan.h"
#include "compose/Image.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

namespace lw::cli {

/// A frame for the output: an image the command made, the host's world as the effect drew it, or
/// a movie's frame made from the step's output where it lies (valid until the output is given back).
using Picture = std::variant<compose::Image, mh::OwnedWorld, MovieFrame>;

class FrameMaker {
public:
    virtual ~FrameMaker() = default;
    FrameMaker(const FrameMaker&) = delete;
    FrameMaker& operator=(const FrameMaker&) = delete;

    /// The frame step for frame `f` on the layer as it stands (at the host's time), its output
    /// refused before it is made when the run's memory cannot hold the frame.
    virtual mh::FrameResult draw(mh::Host& host, int f) = 0;
    /// What goes to the output from a frame step that succeeded; may take the step's output world,
    /// and a movie's frame reads it until it is put.
    virtual Picture picture(mh::FrameResult& frame) = 0;

protected:
    FrameMaker(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, const mh::Host& host)
        : plan_(plan), inputs_(inputs), layer_(layer), threads_(host.settings.threads)
    {
    }
    /// A movie's frame over the layer's area, on the host's threads.
    [[nodiscard]] MovieFrame movieFrame(const compose::LayeredFrame& frame) const { return {frame, threads_}; }
    /// Checks, before the output world of frame `f` is made, that the frame fits the run's memory.
    [[nodiscard]] std::function<void(int32_t, int32_t)> approve(int f, const compose::Image* under);

    const RunPlan& plan_;
    RunInputs& inputs_;
    InputLayer& layer_;
    const int threads_;
};

/// leafwright render: the effect's output as it is, or over --under (loaded now), cut to the
/// layer for a movie.
std::unique_ptr<FrameMaker> renderFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer,
                                         const mh::Host& host);

/// leafwright turn: the corner keyed from the frame's place in the turn, along one straight path
/// (found now, over the controls the host holds), over NEXT (a still or colour loaded now).
std::unique_ptr<FrameMaker> turnFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, mh::Host& host);

} // namespace lw::cli
