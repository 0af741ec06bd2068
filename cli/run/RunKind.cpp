#include "cli/run/RunKind.h"

#include "cli/input/ImageFile.h"
#include "cli/run/BookFrames.h"
#include "cli/run/ClipJoin.h"
#include "cli/run/FrameMaker.h"
#include "cli/run/RunPlan.h"
#include "cli/video/Probe.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"

#include <filesystem>
#include <future>
#include <system_error>

namespace lw::cli {

using compose::Depth;
using Kind = FrameSource::Kind;

namespace {

std::optional<int> lengthOf(const std::unique_ptr<FrameSource>& source)
{
    return source ? source->length() : std::nullopt;
}

// Each input shown frame for frame over --frames (or a turn's 48, or the input clip's length).
Timeline framesTimeline(const RunPlan& plan, bool turn)
{
    return rangeTimeline(plan.settings.timeline, turn, lengthOf(plan.inputSource), lengthOf(plan.nextSource));
}

// leafwright render: each frame of INPUT through the effect as the host draws it.
class Render final : public RunKind {
public:
    explicit Render(InputKinds inputs) : RunKind(inputs) {}
    [[nodiscard]] bool turns() const override { return false; }
    [[nodiscard]] Timeline timeline(const RunPlan& plan) const override { return framesTimeline(plan, false); }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(RunPlan& plan, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return renderFrames(plan, layer, host);
    }
};

// leafwright turn of stills or sequences: the fold keyed over --frames, over NEXT.
class StillTurn final : public RunKind {
public:
    explicit StillTurn(InputKinds inputs) : RunKind(inputs) {}
    [[nodiscard]] Timeline timeline(const RunPlan& plan) const override { return framesTimeline(plan, true); }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(RunPlan& plan, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return turnFrames(plan, layer, host);
    }
};

// leafwright turn between clips: INPUT plays, turns away over NEXT for --duration, NEXT plays on;
// a movie of two clips may be a join of them around the turn.
class ClipTurn final : public RunKind {
public:
    explicit ClipTurn(InputKinds inputs) : RunKind(inputs) {}
    void openSources(RunPlan& plan) const override
    {
        // A join probes both clips' packets too: that starts now, beside the probes the run needs.
        if (plan.movie && inputs().input == Kind::clip && inputs().next == Kind::clip) {
            const std::string& input = plan.options.input;
            const std::string& next = plan.options.next;
            plan.inputStream = std::async(std::launch::async, [&input] { return probeFirstVideoStream(input); });
            plan.nextStream = std::async(std::launch::async, [&next] { return probeFirstVideoStream(next); });
        }
        RunKind::openSources(plan);
    }
    [[nodiscard]] Timeline timeline(const RunPlan& plan) const override
    {
        return transitionTimeline(plan.settings.timeline, plan.rate, lengthOf(plan.inputSource),
                                  lengthOf(plan.nextSource));
    }
    [[nodiscard]] AudioPlan sound(const RunPlan& plan, const Timeline& whole) const override
    {
        return audioPlan(plan.settings.timeline, true, whole, plan.inputSource.get(), plan.nextSource.get(), plan.rate);
    }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(RunPlan& plan, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return turnFrames(plan, layer, host);
    }
    [[nodiscard]] std::unique_ptr<ClipJoin> join(RunPlan& plan, std::string& why,
                                                 const std::string& uncopied) const override
    {
        return ClipJoin::plan(plan, why, uncopied);
    }
};

// leafwright turn over a book: its pages, each held and then turned over the next.
class BookTurn final : public RunKind {
public:
    BookTurn() : RunKind({}) {}
    [[nodiscard]] std::vector<BookPage> pages(const BookSettings& s) const override { return bookPages(s); }
    [[nodiscard]] Depth depth(const RunPlan& plan) const override { return bookDepth(plan.settings.book, plan.pages); }
    void openSources(RunPlan& plan) const override
    {
        plan.book = std::make_unique<Book>(plan.settings.book, plan.pages, plan.depth, plan.layers, plan.budget);
        plan.clips = plan.book->clips();
    }
    [[nodiscard]] Timeline timeline(const RunPlan& plan) const override { return plan.book->lay(plan.rate); }
    [[nodiscard]] AudioPlan sound(const RunPlan& plan, const Timeline&) const override
    {
        return plan.book->sound(plan.rate);
    }
    [[nodiscard]] bool opaque(const RunPlan& plan) const override { return !plan.book->mayBeTransparent(); }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(RunPlan& plan, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return bookFrames(plan, layer, host);
    }
};

} // namespace

std::unique_ptr<const RunKind> RunKind::of(const Options& o, bool turn)
{
    if (o.book)
        return std::make_unique<BookTurn>();
    // "#204060" is a colour, not a frame pattern, unless a file has that name.
    std::error_code ec;
    const bool nextIsColor = parseColor(o.next) && !std::filesystem::exists(o.next, ec);
    InputKinds k;
    k.input = isPageInput(o.input) ? Kind::still : FrameSource::kindOf(o.input);
    k.next = o.next.empty() || nextIsColor ? Kind::still : FrameSource::kindOf(o.next);
    if (!turn)
        return std::make_unique<Render>(k);
    // A transition takes no --frames, and says so before anything is read.
    if (o.duration || o.offset || k.input == Kind::clip || k.next == Kind::clip) {
        if (o.frames)
            throw UsageError("--frames: a turn between clips takes its length from --duration, --offset and the clips");
        return std::make_unique<ClipTurn>(k);
    }
    return std::make_unique<StillTurn>(k);
}

// --depth, else the input's: the embedded page and a clip's frames are 8-bit; an image file keeps
// its own depth.
Depth RunKind::depth(const RunPlan& plan) const
{
    const Options& o = plan.options;
    if (o.depth)
        return *o.depth;
    if (isPageInput(o.input) || inputs_.input == Kind::clip)
        return Depth::k8;
    return naturalDepth(frameFileName(o.input, o.frames ? o.frames->first : 1));
}

// INPUT and NEXT where they move. Two clips are probed at once: each probe is ffprobe run twice.
// INPUT's failure is still the one told.
void RunKind::openSources(RunPlan& plan) const
{
    const auto loadFull = [&plan](const std::string& p) { return plan.layers.full(p); };
    std::future<std::unique_ptr<FrameSource>> nextClip;
    if (inputs_.input == Kind::clip && inputs_.next == Kind::clip)
        nextClip = std::async(std::launch::async,
                              [&] { return std::make_unique<FrameSource>(plan.options.next, plan.depth, loadFull); });
    if (inputs_.input != Kind::still)
        plan.inputSource = std::make_unique<FrameSource>(plan.options.input, plan.depth, loadFull);
    if (nextClip.valid())
        plan.nextSource = nextClip.get();
    else if (inputs_.next != Kind::still)
        plan.nextSource = std::make_unique<FrameSource>(plan.options.next, plan.depth, loadFull);
}

AudioPlan RunKind::sound(const RunPlan& plan, const Timeline& whole) const
{
    return audioPlan(plan.settings.timeline, false, whole, plan.inputSource.get(), plan.nextSource.get(), plan.rate);
}

std::unique_ptr<ClipJoin> RunKind::join(RunPlan&, std::string& why, const std::string&) const
{
    why.clear();
    return nullptr;
}

} // namespace lw::cli
