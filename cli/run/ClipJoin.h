// A turn between two clips that renders only what the turn changes. INPUT's packets up to its last
// keyframe at or before the turn go into the movie as they are; from that keyframe through the turn
// to NEXT's first keyframe after it, frames are encoded again the way the clips are (the turn's
// rendered, those either side of it straight from the clips); NEXT's packets from that keyframe on
// are copied again. When the packets cannot be copied (another codec or encoding asked for, clips
// that differ), every frame is encoded again the movie's way, but only the turn's go through the
// effect: the others go from the clips' decoders to the encoder as they are, beside the render.
// The pieces are joined and the sound is made whole, crossed over the turn as in a full render.
// A run that cannot be joined either way renders every frame.
#pragma once

#include "cli/output/FrameOutput.h"
#include "cli/output/Progress.h"
#include "cli/request/Timeline.h"
#include "cli/run/RunOutput.h"
#include "cli/run/RunPlan.h"
#include "cli/system/TempFile.h"
#include "cli/video/Codecs.h"
#include "cli/video/SoundJoin.h"
#include "cli/video/StreamCopy.h"
#include "minihost/FrameStep.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lw::cli {

class ClipJoin final : public RunOutput {
public:
    /// The join for a turn between clips, or null with `why` saying why every frame is rendered.
    /// A join renders only the turn (rendered()), the plan left as it is, and starts INPUT there,
    /// so it is planned before the input layer is made; the copies of the clips' parts, the frames
    /// either side of the turn and the sound are made from then on, by ffmpeg beside the render. `uncopied`: why the clips' packets are not to be copied, after a
    /// join of them turned out wrong; empty at first.
    static std::unique_ptr<ClipJoin> plan(const RunPlan& plan, RunInputs& inputs, std::string& why,
                                          const std::string& uncopied = {});

    ~ClipJoin() override;

    /// Where the rendered frames go: a temporary movie encoded like the clips, its progress told.
    [[nodiscard]] std::unique_ptr<FrameOutput> openOutput(const InputLayer& layer, Progress& progress) override;

    /// After the rendered frames are written: waits for the other pieces, joins them with the
    /// rendered turn and the sound, and puts the movie in place; or, the movie left out, says how
    /// the run is to be made again. Throws CliError.
    [[nodiscard]] std::optional<Fallback> finish(Progress& progress) override;
    /// Which frames are copied from where and which are rendered, for --verbose.
    [[nodiscard]] std::string summary() const override;
    /// The frames that go through the effect: the turn's; the others are the clips' own.
    [[nodiscard]] const FrameRange& rendered() const override { return full_.turn; }
    /// The frames the progress bar counts: those rendered and those encoded again beside them.
    [[nodiscard]] int64_t framesToMake() const override;

    /// The frames away from the turn are the clips' own only if the effect draws the layer as it
    /// is where the turn starts and nothing where it ends: checked on those frames as they are
    /// drawn (`f`, its frame step and the layer it drew on); a fallback to rendering every frame
    /// when it does not.
    [[nodiscard]] std::optional<Fallback> check(int f, const mh::FrameResult& frame,
                                                const PixelWorld& layer) const override;

private:
    // `pieces`: how the frames between the copies and the turn are encoded; `notCopied`: why no
    // packet is copied (head 0, no tail), or empty.
    ClipJoin(const RunPlan& plan, RunInputs& inputs, CopyStream input, CopyStream next, int head,
             std::optional<int> tailFrom, const Encoding& pieces, std::string notCopied);

    // INPUT's frames (from 0, and how many) between its keyframe and the turn; NEXT's between the
    // turn and its keyframe (or its end).
    [[nodiscard]] std::pair<int, int> before() const;
    [[nodiscard]] std::pair<int, int> after() const;
    // Throws CliError unless `folder` has room for the pieces and, with `movies` 2, the movie
    // joined from them beside them.
    void requireRoom(const std::filesystem::path& folder, int movies) const;
    // The frames encoded again beside the render so far.
    [[nodiscard]] int64_t encodedSoFar() const;
    // The next way to make the run: every frame encoded again after a join of copies, every frame
    // rendered after one of frames encoded again; that run says why under -v.
    [[nodiscard]] Fallback fallBack(const std::string& why) const;

    const RunPlan& plan_;
    RunInputs& inputs_;
    const Timeline full_; // the whole movie's timeline, as the plan has it
    const CopyStream input_, next_;
    const int head_;                    // INPUT's frames copied, from its first
    const std::optional<int> tailFrom_; // NEXT's frame (from 0) its copy starts at
    const std::string notCopied_;       // why every frame is encoded again; empty when packets are copied
    Encoding encoding_;                 // the rendered part's, matching the clips or the other pieces
    // The movie and its pieces, beside it; the runs that make them go first, before their files.
    std::unique_ptr<TempFile> out_, rendered_, headFile_, tailFile_, soundFile_, list_;
    std::unique_ptr<ToolRun> headCopy_, tailCopy_;
    std::unique_ptr<SoundJoin> sound_;
    // Frames encoded again straight from a clip: one of the pieces the movie is joined from.
    struct Encoded {
        std::unique_ptr<TempFile> file;
        std::unique_ptr<ToolRun> run; // after its file: it ends first
        int frames = 0;
    };
    std::vector<Encoded> before_, after_;    // in the movie's order
    std::atomic<int64_t> renderedFrames_{0}; // of the turn, in ffmpeg
};

} // namespace lw::cli
