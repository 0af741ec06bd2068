#include "cli/run/RunOutput.h"

#include "cli/output/ChunkRecord.h"
#include "cli/run/RunPlan.h"

#include <utility>

namespace lw::cli {
namespace {

class EveryFrame final : public RunOutput {
public:
    EveryFrame(const RunPlan& plan, RunInputs& inputs, std::string why)
        : plan_(plan), inputs_(inputs), why_(std::move(why))
    {
    }

    [[nodiscard]] std::string summary() const override
    {
        return why_.empty() ? "" : "leafwright: every frame is rendered: " + why_ + "\n";
    }
    [[nodiscard]] const FrameRange& rendered() const override { return plan_.frames(); }
    [[nodiscard]] int64_t framesToMake() const override { return plan_.frames().count(); }
    [[nodiscard]] std::unique_ptr<FrameOutput> openOutput(const InputLayer& layer, Progress& progress) override
    {
        return plan_.openOutput(layer, progress, inputs_, chunkRecord_);
    }
    [[nodiscard]] std::optional<Fallback> finish(Progress&) override
    {
        if (chunkRecord_)
            writeChunkRecord(*chunkRecord_, plan_.options.output);
        return std::nullopt;
    }

private:
    const RunPlan& plan_;
    RunInputs& inputs_;
    const std::string why_;
    std::optional<ChunkRecord> chunkRecord_; // a chunk written as a movie: what it holds, once its output is open
};

} // namespace

std::unique_ptr<RunOutput> everyFrame(const RunPlan& plan, RunInputs& inputs, std::string why)
{
    return std::make_unique<EveryFrame>(plan, inputs, std::move(why));
}

} // namespace lw::cli
