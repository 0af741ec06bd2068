#include "cli/run/Run.h"

#include "cli/output/FrameOutput.h"
#include "cli/output/Progress.h"
#include "cli/output/Report.h"
#include "cli/run/FrameMaker.h"
#include "cli/run/RenderSetup.h"
#include "cli/run/RunOutput.h"
#include "cli/run/RunPlan.h"
#include "cli/system/ChildProcess.h"
#include "cli/video/Codecs.h"
#include "cli/video/Ffmpeg.h"
#include "compose/Effect.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"
#include "values/CliError.h"
#include "values/FrameTime.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lw::cli {
namespace {

// What each frame of a run works with, and the step that makes and writes one.
struct FrameJob {
    const RunPlan& plan;
    RunInputs& inputs;
    InputLayer& layer;
    mh::Host& host;
    FrameMaker& maker;
    FrameOutput& output;
    const RunOutput& destination; // what the output's frames make: the movie or images, or a join
    ReportWriter* report;         // null without --report
    Progress& progress;
    uint32_t effectVersion;

    /// Makes and writes frame f; or, when the join turns out not to hold, says how to make the run
    /// again instead, the frame left unwritten.
    std::optional<RunOutput::Fallback> operator()(int f);
};

// The inputs brought to frame f, the frame drawn and handed to the output, said and reported.
std::optional<RunOutput::Fallback> FrameJob::operator()(int f)
{
    layer.advance(f);
    if (inputs.book && plan.options.verbose)
        if (const auto line = inputs.book->says(f))
            progress.say(*line);
    inputs.layers().advance(plan.timeline.inputNumber(f));
    host.settings.time = values::frameTime(f);
    host.iterationRecord.calls = 0;
    mh::FrameResult r = maker.draw(host, f);
    if (!r.ok())
        throw values::CliError(compose::frameFailure(f, r));
    if (auto again = destination.check(f, r, layer.world()))
        return again;
    Picture picture = maker.picture(r);
    const std::string path = plan.outputPath(f);
    if (plan.options.verbose)
        progress.say("leafwright: frame " + std::to_string(f) + ": " + std::to_string(r.width) + "x" +
                     std::to_string(r.height) + ", origin (" + std::to_string(r.originX) + ", " +
                     std::to_string(r.originY) + ") -> " + path + "\n");
    if (report)
        report->add({{"frame", f},
                     {"time", host.settings.time},
                     {"timeScale", host.settings.timeScale},
                     {"output", path},
                     {"frameSetup", frameSetupValues(r)},
                     {"renderContext", renderContextValues(host, effectVersion, plan.depth)}});
    std::visit([&](auto& pixels) { output.put(path, std::move(pixels)); }, picture);
    // The output world's storage serves the next frame's, with no page faults on fresh storage.
    host.worlds.keep(std::move(r.output));
    return std::nullopt;
}

// `joinRefused`: why every frame is rendered after a join turned out to be wrong; `uncopied`: why
// no packet is copied after a join of copies turned out to be wrong; both empty at first. Returns
// how the run is to be made again when its join turns out wrong, and nothing once it is done.
std::optional<RunOutput::Fallback> runOnce(const Options& o, bool turn, const std::string& joinRefused,
                                           const std::string& uncopied)
{
    setStallTimeout(o.stallTimeout);
    // Before anything is read or written: a movie needs ffmpeg.
    if (isVideoPath(o.output))
        requireFfmpeg();
    compose::Effect effect(o.effectPath);
    mh::Host& host = effect.host();
    RunInputs inputs(o);
    const RunPlan plan(o, turn, inputs);
    // A turn between clips renders only what it changes when it can: the plan's frames narrow to those.
    std::string refused = joinRefused;
    // A chunk is every frame of its range drawn, as the whole run would draw it were nothing copied.
    if (o.chunk && refused.empty())
        refused = "a chunk draws every frame of its range";
    const std::unique_ptr<RunOutput> destination = plan.kind->output(plan, inputs, refused, uncopied);
    // Shown from here: loading and drawing a large page take a while too.
    Progress progress(progressWanted(o.quiet), destination->framesToMake());
    if (o.verbose)
        if (const std::string summary = destination->summary(); !summary.empty())
            progress.say(summary);
    std::optional<ReportWriter> report;
    if (!o.report.empty())
        report.emplace(o.report);

    // The frames drawn: a join's turn, or every frame of the plan.
    const FrameRange frames = destination->rendered();
    const std::unique_ptr<InputLayer> layer = plan.kind->layer(plan, inputs, frames.first);
    setUpRender(host, plan.settings.render, plan.pixelAspect, inputs.layers(), layer->fullWidth, layer->fullHeight);
    const std::unique_ptr<FrameMaker> maker = plan.kind->frameMaker(plan, inputs, *layer, host);
    const std::unique_ptr<FrameOutput> output = destination->openOutput(*layer, progress);
    // The report shows the context the effect drew each frame with, as the host sees it.
    const uint32_t effectVersion = effect.globalSetup().version;
    host.iterationRecord.bytes = report ? renderContextBytes(effectVersion, plan.depth) : 0;

    FrameJob step{plan,     inputs,       *layer, host, *maker, *output, *destination, report ? &*report : nullptr,
                  progress, effectVersion};
    // A 64-bit counter: a range that ends at INT32_MAX ends.
    for (int64_t frame = frames.first; frame <= frames.last; ++frame)
        if (auto again = step(int(frame)))
            return again;
    output->finish();
    if (auto again = destination->finish(progress))
        return again;
    if (report)
        report->finish();
    return std::nullopt;
}

int run(const Options& o, bool turn)
{
    // The one place a join falls back. Nothing is in place after it does: the pieces and the movie
    // under way went with that run, which is made again the next way: every frame encoded again
    // after a join of the clips' packets, every frame rendered after a join of frames encoded again
    // (or one the effect draws over), which has no join to fall back from.
    std::string refused, uncopied;
    while (const std::optional<RunOutput::Fallback> again = runOnce(o, turn, refused, uncopied)) {
        if (again->renderEveryFrame) {
            refused = again->why;
            uncopied.clear();
        } else {
            uncopied = again->why;
        }
    }
    return 0;
}

} // namespace

int runRender(const Options& options) { return run(options, false); }
int runTurn(const Options& options) { return run(options, true); }

} // namespace lw::cli
