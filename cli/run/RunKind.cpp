#include "cli/run/RunKind.h"

#include "cli/input/ImageFile.h"
#include "cli/run/BookFrames.h"
#include "cli/run/ClipJoin.h"
#include "cli/run/FrameMaker.h"
#include "cli/run/RunOutput.h"
#include "cli/run/RunPlan.h"
#include "cli/video/Probe.h"
#include "compose/HostImage.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"

#include <exception>
#include <filesystem>
#include <future>
#include <system_error>

namespace lw::cli {

using compose::Depth;
using compose::Image;
using values::CliError;
using values::parseColor;
using values::UsageError;
using Kind = FrameSource::Kind;

namespace {

// INPUT at the run's resolution: a still, or a clip's or sequence's frame at each output frame.
class InputFrames final : public InputLayer {
public:
    // One copy of a large layer at a time: the file's pixels, then the world.
    InputFrames(const RunPlan& plan, RunInputs& inputs, int first) : plan_(plan), inputs_(inputs), first_(first)
    {
        const Options& o = plan.options;
        Image input = inputs.inputSource ? inputs.inputSource->at(plan.timeline.inputNumber(first))
                                         : inputs.layers().full(o.input);
        fullWidth = input.width;
        fullHeight = input.height;
        if (o.downsampleX != 1 || o.downsampleY != 1)
            input = inputs.layers().atResolution(input);
        width = input.width;
        height = input.height;
        world_ = compose::toWorld(input);
        input = Image();
        inputs.budget.hold(worldBytes(width, height, plan.depth));
    }

    void advance(int f) override
    {
        if (!inputs_.inputSource || f == first_)
            return;
        const int number = plan_.timeline.inputNumber(f);
        const Image& picture = inputs_.inputSource->at(number);
        Image atResolution = inputs_.layers().atResolution(picture);
        if (atResolution.width != width || atResolution.height != height)
            throw CliError("'" + expandFramePattern(plan_.options.input, number) + "' is " +
                           std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                           ", not the size of the sequence's first frame");
        world_ = compose::toWorld(atResolution);
    }

private:
    const RunPlan& plan_;
    RunInputs& inputs_;
    const int first_;
};

// A book's top page: the page held, or the page that turns.
class BookLayer final : public InputLayer {
public:
    BookLayer(const RunPlan& plan, Book& book, MemoryBudget& budget, int first) : book_(book)
    {
        book.seek(first);
        fullWidth = book.width();
        fullHeight = book.height();
        width = book.top().width;
        height = book.top().height;
        world_ = compose::toWorld(book.top());
        changes_ = book.topChanges();
        budget.hold(worldBytes(width, height, plan.depth));
    }

    // The book's pages at f, for the frame step that follows; only a turn hands the effect its page.
    void advance(int f) override
    {
        book_.seek(f);
        if (book_.turning() && book_.topChanges() != changes_) {
            world_ = compose::toWorld(book_.top());
            changes_ = book_.topChanges();
        }
    }

private:
    Book& book_;
    int changes_ = 0; // the book's page in the world
};

std::optional<int> lengthOf(const std::unique_ptr<FrameSource>& source)
{
    return source ? source->length() : std::nullopt;
}

// Each input shown frame for frame over --frames (or a turn's 48, or the input clip's length).
Timeline framesTimeline(const RunPlan& plan, const RunInputs& inputs, bool turn)
{
    return rangeTimeline(plan.settings.timeline, turn, lengthOf(inputs.inputSource), lengthOf(inputs.nextSource));
}

// leafwright render: each frame of INPUT through the effect as the host draws it.
class Render final : public RunKind {
public:
    explicit Render(InputKinds inputs) : RunKind(inputs) {}
    [[nodiscard]] bool turns() const override { return false; }
    [[nodiscard]] Timeline timeline(const RunPlan& plan, RunInputs& inputs) const override
    {
        return framesTimeline(plan, inputs, false);
    }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(const RunPlan& plan, RunInputs& inputs, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return renderFrames(plan, inputs, layer, host);
    }
};

// leafwright turn of stills or sequences: the fold keyed over --frames, over NEXT.
class StillTurn final : public RunKind {
public:
    explicit StillTurn(InputKinds inputs) : RunKind(inputs) {}
    [[nodiscard]] Timeline timeline(const RunPlan& plan, RunInputs& inputs) const override
    {
        return framesTimeline(plan, inputs, true);
    }
    [[nodiscard]] std::unique_ptr<InputLayer> layer(const RunPlan& plan, RunInputs& in, int first) const override
    {
        const Options& o = plan.options;
        // ffmpeg takes a while to start: a movie's starts now, beside the pictures' decoding, at the
        // size INPUT's header gives the layer.
        if (plan.movie && inputs().input == Kind::still && !isPageInput(o.input))
            try {
                const ImageHeader header = readHeader(o.input, plan.depth);
                plan.startMovie((header.width + o.downsampleX - 1) / o.downsampleX,
                                (header.height + o.downsampleY - 1) / o.downsampleY, in);
            } catch (const std::exception&) {
                // Told where INPUT is read.
            }
        // Two pictures' decodes take their time one after the other: NEXT's goes on beside INPUT's.
        std::error_code ec;
        if (inputs().input == Kind::still && inputs().next == Kind::still && !isPageInput(o.input) &&
            !isPageInput(o.next) && o.next != o.input && std::filesystem::exists(o.next, ec))
            try {
                in.layers().readAhead(o.next, in.layers().readingBytes(o.input));
            } catch (const std::exception&) {
                // INPUT's header is read again next, and fails there.
            }
        return RunKind::layer(plan, in, first);
    }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(const RunPlan& plan, RunInputs& inputs, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return turnFrames(plan, inputs, layer, host);
    }
};

// leafwright turn between clips: INPUT plays, turns away over NEXT for --duration, NEXT plays on;
// a movie of two clips may be a join of them around the turn.
class ClipTurn final : public RunKind {
public:
    explicit ClipTurn(InputKinds inputs) : RunKind(inputs) {}
    [[nodiscard]] std::vector<const ClipInfo*> openSources(const RunPlan& plan, RunInputs& in) const override
    {
        // A join probes both clips' packets too: that starts now, beside the probes the run needs.
        if (plan.movie && inputs().input == Kind::clip && inputs().next == Kind::clip) {
            const std::string& input = plan.options.input;
            const std::string& next = plan.options.next;
            in.inputStream = std::async(std::launch::async, [&input] { return probeFirstVideoStream(input); });
            in.nextStream = std::async(std::launch::async, [&next] { return probeFirstVideoStream(next); });
        }
        return RunKind::openSources(plan, in);
    }
    [[nodiscard]] Timeline timeline(const RunPlan& plan, RunInputs& inputs) const override
    {
        return transitionTimeline(plan.settings.timeline, plan.rate, lengthOf(inputs.inputSource),
                                  lengthOf(inputs.nextSource));
    }
    [[nodiscard]] AudioPlan sound(const RunPlan& plan, const RunInputs& inputs, const Timeline& whole) const override
    {
        return audioPlan(plan.settings.timeline, true, whole, inputs.inputSource.get(), inputs.nextSource.get(),
                         plan.rate);
    }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(const RunPlan& plan, RunInputs& inputs, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return turnFrames(plan, inputs, layer, host);
    }
    [[nodiscard]] std::unique_ptr<RunOutput> output(const RunPlan& plan, RunInputs& inputs, const std::string& refused,
                                                    const std::string& uncopied) const override
    {
        if (!refused.empty())
            return everyFrame(plan, inputs, refused);
        std::string why;
        if (std::unique_ptr<ClipJoin> join = ClipJoin::plan(plan, inputs, why, uncopied))
            return join;
        return everyFrame(plan, inputs, why);
    }
};

// leafwright turn over a book: its pages, each held and then turned over the next.
class BookTurn final : public RunKind {
public:
    BookTurn() : RunKind({}) {}
    [[nodiscard]] std::vector<BookPage> pages(const BookSettings& s) const override { return bookPages(s); }
    [[nodiscard]] std::vector<ReadFile> layerFiles(const RunPlan& plan) const override
    {
        // As the book's folders, patterns and PDFs were found to hold them.
        std::vector<ReadFile> files;
        for (const BookPage& page : plan.pages)
            if (!isPageInput(page.path) && (files.empty() || files.back().path != page.path))
                files.push_back({page.path, page.kind == BookPage::Kind::pdf ? "a page's PDF" : "a page"});
        return files;
    }
    [[nodiscard]] Depth depth(const RunPlan& plan) const override { return bookDepth(plan.settings.book, plan.pages); }
    [[nodiscard]] std::vector<const ClipInfo*> openSources(const RunPlan& plan, RunInputs& inputs) const override
    {
        inputs.book =
            std::make_unique<Book>(plan.settings.book, plan.pages, plan.depth, inputs.layers(), inputs.budget);
        return inputs.book->clips();
    }
    [[nodiscard]] Timeline timeline(const RunPlan& plan, RunInputs& inputs) const override
    {
        return inputs.book->lay(plan.rate);
    }
    [[nodiscard]] AudioPlan sound(const RunPlan& plan, const RunInputs& inputs, const Timeline&) const override
    {
        return inputs.book->sound(plan.rate);
    }
    [[nodiscard]] bool opaque(const RunInputs& inputs) const override { return !inputs.book->mayBeTransparent(); }
    [[nodiscard]] std::unique_ptr<InputLayer> layer(const RunPlan& plan, RunInputs& inputs, int first) const override
    {
        return std::make_unique<BookLayer>(plan, *inputs.book, inputs.budget, first);
    }
    [[nodiscard]] std::unique_ptr<FrameMaker> frameMaker(const RunPlan& plan, RunInputs& inputs, InputLayer& layer,
                                                         mh::Host& host) const override
    {
        return bookFrames(plan, inputs, layer, host);
    }
};

} // namespace

std::unique_ptr<const RunKind> RunKind::of(const Options& o, bool turn)
{
    // Only a turn's pages make a book.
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

std::vector<ReadFile> RunKind::layerFiles(const RunPlan& plan) const
{
    if (isPageInput(plan.options.input))
        return {};
    return {{plan.options.input, "the input"}};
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
std::vector<const ClipInfo*> RunKind::openSources(const RunPlan& plan, RunInputs& inputs) const
{
    const auto loadFull = [&inputs](const std::string& p) { return inputs.layers().full(p); };
    std::future<std::unique_ptr<FrameSource>> nextClip;
    if (inputs_.input == Kind::clip && inputs_.next == Kind::clip)
        nextClip = std::async(std::launch::async,
                              [&] { return std::make_unique<FrameSource>(plan.options.next, plan.depth, loadFull); });
    if (inputs_.input != Kind::still)
        inputs.inputSource = std::make_unique<FrameSource>(plan.options.input, plan.depth, loadFull);
    if (nextClip.valid())
        inputs.nextSource = nextClip.get();
    else if (inputs_.next != Kind::still)
        inputs.nextSource = std::make_unique<FrameSource>(plan.options.next, plan.depth, loadFull);
    return {};
}

std::unique_ptr<InputLayer> RunKind::layer(const RunPlan& plan, RunInputs& inputs, int first) const
{
    return std::make_unique<InputFrames>(plan, inputs, first);
}

AudioPlan RunKind::sound(const RunPlan& plan, const RunInputs& inputs, const Timeline& whole) const
{
    return audioPlan(plan.settings.timeline, false, whole, inputs.inputSource.get(), inputs.nextSource.get(),
                     plan.rate);
}

std::unique_ptr<RunOutput> RunKind::output(const RunPlan& plan, RunInputs& inputs, const std::string& refused,
                                           const std::string&) const
{
    return everyFrame(plan, inputs, refused);
}

} // namespace lw::cli
