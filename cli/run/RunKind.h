// The kinds of run: a render, a turn of stills (or sequences), a turn between clips and a book.
// Each decides for its runs what they read (the book's pages or INPUT and NEXT), their depth, their
// timeline, the clips' own sound along it, how a frame is made and where the frames go (a turn
// between clips may be a join of them around the turn); the plan and the run ask the kind instead
// of telling the kinds apart themselves.
#pragma once

#include "cli/book/Book.h"
#include "cli/input/FrameSource.h"
#include "cli/output/OutputChecks.h"
#include "cli/request/Options.h"
#include "cli/request/Timeline.h"
#include "cli/video/VideoWriter.h"
#include "compose/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace lw::mh {
class Host;
}

namespace lw::cli {

class FrameMaker;
class InputLayer;
class RunInputs;
class RunOutput;
class RunPlan;

/// The kinds of a run's INPUT and NEXT; a book reads neither.
struct InputKinds {
    FrameSource::Kind input = FrameSource::Kind::still;
    FrameSource::Kind next = FrameSource::Kind::still; ///< a colour or no NEXT counts as a still
};

class RunKind {
public:
    /// The kind of run `render` (turn false) or `turn` makes of the command line; throws
    /// UsageError for --frames on a turn between clips, before anything is read.
    static std::unique_ptr<const RunKind> of(const Options& o, bool turn);

    virtual ~RunKind() = default;
    RunKind(const RunKind&) = delete;
    RunKind& operator=(const RunKind&) = delete;

    [[nodiscard]] const InputKinds& inputs() const { return inputs_; }
    /// A turn: its fold keyed over the timeline's turn, over what lies beneath, in two frames at least.
    [[nodiscard]] virtual bool turns() const { return true; }

    /// A book's pages, checked but not read; none for the other kinds.
    [[nodiscard]] virtual std::vector<BookPage> pages(const BookSettings&) const { return {}; }
    /// The files the layer is made of: INPUT, or the book's pages; for neither the output nor the
    /// report to land on one.
    [[nodiscard]] virtual std::vector<ReadFile> layerFiles(const RunPlan& plan) const;
    /// The run's depth: --depth, else the input's own (a book: its first page's).
    [[nodiscard]] virtual compose::Depth depth(const RunPlan& plan) const;
    /// Opens in `inputs` what the layer is made of, probed and not read: the book, or INPUT and
    /// NEXT where they move (the plan, being made, has its kind, pages and depth). Returns the
    /// clips among what it opened that are no frame source of the run's own: a book's.
    [[nodiscard]] virtual std::vector<const ClipInfo*> openSources(const RunPlan& plan, RunInputs& inputs) const;
    /// The timeline at the plan's rate over the sources' lengths.
    [[nodiscard]] virtual Timeline timeline(const RunPlan& plan, RunInputs& inputs) const = 0;
    /// The clips' own sound along `whole`, the whole run's timeline; no filter when none has any.
    [[nodiscard]] virtual AudioPlan sound(const RunPlan& plan, const RunInputs& inputs, const Timeline& whole) const;
    /// True when a movie of the run needs no alpha whatever the encoding would keep.
    [[nodiscard]] virtual bool opaque(const RunInputs&) const { return false; }
    /// The layer at `first`, the first frame the run draws: INPUT's frame there (moving with it),
    /// or the book's page.
    [[nodiscard]] virtual std::unique_ptr<InputLayer> layer(const RunPlan& plan, RunInputs& inputs, int first) const;
    /// How each frame is made from the layer.
    [[nodiscard]] virtual std::unique_ptr<FrameMaker> frameMaker(const RunPlan& plan, RunInputs& inputs,
                                                                 InputLayer& layer, mh::Host& host) const = 0;
    /// Where the frames go: every frame rendered, to the plan's output; for a turn between clips a
    /// join of them around the turn where the run can be one (ClipJoin::plan). `refused`: why
    /// every frame is rendered whatever the kind (a join that turned out wrong, a chunk), or
    /// empty; `uncopied`: why the clips' packets are not to be copied, after a join of them
    /// turned out wrong, or empty.
    [[nodiscard]] virtual std::unique_ptr<RunOutput>
    output(const RunPlan& plan, RunInputs& inputs, const std::string& refused, const std::string& uncopied) const;

protected:
    explicit RunKind(InputKinds inputs) : inputs_(inputs) {}

private:
    const InputKinds inputs_;
};

} // namespace lw::cli
