// Where a run's frames go and what is made of them once written: every frame the plan makes, to
// its image files or movie; or, for a turn between clips, a join (ClipJoin) that renders only the
// turn and joins it with the clips' own frames, and may find on the way that the run must be made
// another way.
#pragma once

#include "cli/input/FramePattern.h"
#include "cli/output/FrameOutput.h"
#include "cli/output/Progress.h"
#include "host/HostInterface.h"
#include "minihost/FrameStep.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lw::cli {

class InputLayer;
class RunInputs;
class RunPlan;

class RunOutput {
public:
    /// How a run is made again when its join turns out wrong: with every frame encoded again after
    /// a join of the clips' packets whose pieces do not join into one even stream; with every frame
    /// rendered when the effect changes what the join takes as the clips' own, or when a join of
    /// frames encoded again does not come out as one even stream. Nothing is in place by then.
    struct Fallback {
        bool renderEveryFrame = false; ///< false: every frame encoded again, the turn's alone rendered
        std::string why;
    };

    virtual ~RunOutput() = default;
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    /// What --verbose says of the frames before the first is drawn; empty: nothing.
    [[nodiscard]] virtual std::string summary() const = 0;
    /// The frames that go through the effect.
    [[nodiscard]] virtual const FrameRange& rendered() const = 0;
    /// The frames the progress bar counts.
    [[nodiscard]] virtual int64_t framesToMake() const = 0;
    /// Where the rendered frames go, their progress told.
    [[nodiscard]] virtual std::unique_ptr<FrameOutput> openOutput(const InputLayer& layer, Progress& progress) = 0;
    /// Looks at frame `f` as it is drawn (its frame step and the layer it drew on), before it is
    /// written; a fallback, the frame left unwritten, when the run must be made another way.
    [[nodiscard]] virtual std::optional<Fallback> check(int /*f*/, const mh::FrameResult& /*frame*/,
                                                        const PixelWorld& /*layer*/) const
    {
        return std::nullopt;
    }
    /// After the rendered frames' output has finished: puts what they make in place, or, that left
    /// out, says how the run is to be made again. Throws CliError.
    [[nodiscard]] virtual std::optional<Fallback> finish(Progress& progress) = 0;

protected:
    RunOutput() = default;
};

/// Every frame of the plan rendered, to its image files or movie (a chunk's with its record).
/// `why`: why a run that might have been a join renders every frame, said under --verbose; empty
/// for a run that never is one.
std::unique_ptr<RunOutput> everyFrame(const RunPlan& plan, RunInputs& inputs, std::string why);

} // namespace lw::cli
