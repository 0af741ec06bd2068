#include "cli/book/Book.h"

#include "cli/input/FramePattern.h"
#include "cli/input/FrameSource.h"
#include "cli/input/ImageFile.h"
#include "cli/input/Layers.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/FramePass.h"
#include "compose/Turn.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include <glob.h>

namespace lw::cli {

using compose::Depth;
using compose::Image;
using values::CliError;
using values::parseColor;
using values::UsageError;
using Kind = BookPage::Kind;

struct Book::Slot {
    int page = -1;
    int frame = 0; // the page's frame in `picture`; 0: none yet
    std::unique_ptr<FrameSource> source;
    Image picture;
};

Book::Book(const BookSettings& o, const std::vector<BookPage>& pages, Depth depth, Layers& layers, MemoryBudget& budget)
    : settings_(o), pages_(pages), depth_(depth), layers_(layers), budget_(budget)
{
    const BookPage& first = pages.front();
    if (o.size) {
        width_ = o.size->width;
        height_ = o.size->height;
    } else if (first.kind == Kind::pdf) {
        firstPdfPage_ = renderPdfPage(*first.pdf, first.number, PdfScale{o.dpi.value_or(150.0), {}, {}}, budget);
        width_ = firstPdfPage_->width;
        height_ = firstPdfPage_->height;
    } else if (isPageInput(first.path) && first.kind == Kind::image) {
        const Image page = layers.full(first.path);
        width_ = page.width;
        height_ = page.height;
    } else {
        width_ = first.width;
        height_ = first.height;
    }
    // The two pages of a turn, at the run's resolution, for as long as the run lasts.
    const int64_t rw = (int64_t(width_) + o.downsampleX - 1) / o.downsampleX;
    const int64_t rh = (int64_t(height_) + o.downsampleY - 1) / o.downsampleY;
    const uint64_t two = 2 * imageBytes(rw, rh, depth);
    budget.require(two, "a book's two pages at " + std::to_string(rw) + "x" + std::to_string(rh));
    budget.hold(two);
    slots_.push_back(std::make_unique<Slot>());
    slots_.push_back(std::make_unique<Slot>());
}

Book::~Book() = default;

std::vector<const ClipInfo*> Book::clips() const
{
    std::vector<const ClipInfo*> out;
    for (const BookPage& p : pages_)
        if (p.clip)
            out.push_back(p.clip.get());
    return out;
}

Timeline Book::lay(const FrameRate& rate)
{
    const long long hold = settings_.hold ? settings_.hold->inFrames(rate) : std::llround(rate.fps());
    const long long duration = settings_.duration ? settings_.duration->inFrames(rate) : std::llround(rate.fps());
    if (hold < 1)
        throw UsageError("--hold: " + std::to_string(hold) + " frames at " + rate.text() +
                         " fps: a page is held for at least one frame");
    if (duration < 2)
        throw UsageError("--duration: a turn needs at least two frames");
    if (hold > 10000000 || duration > 10000000)
        throw UsageError(std::string(hold > 10000000 ? "--hold" : "--duration") + ": more than 10000000 frames");
    layout_ = std::make_unique<BookLayout>(pages_, int(hold), int(duration));
    Timeline t;
    t.frames = {1, layout_->frames()};
    t.turn = {1, int(duration)};
    return t;
}

void Book::seek(int f)
{
    at_ = layout_->at(f);
    const int k = at_.page;
    int topPage = k, beneathPage = -1;
    if (at_.turn) {
        topPage = settings_.reverse ? k + 1 : k;
        beneathPage = settings_.reverse ? k : k + 1;
    }
    // A page no longer shown lets go of its picture and its reader before the next is read.
    for (auto& s : slots_)
        if (s->page >= 0 && s->page != topPage && s->page != beneathPage)
            *s = Slot();
    const int topFrame = layout_->pageFrame(topPage, at_);
    if (!top_ || top_->page != topPage || top_->frame != topFrame)
        ++topChanges_;
    top_ = &bring(topPage, topFrame);
    beneath_ = beneathPage >= 0 ? &bring(beneathPage, layout_->pageFrame(beneathPage, at_)) : nullptr;
}

Book::Slot& Book::bring(int page, int frame)
{
    Slot* slot = nullptr;
    for (auto& s : slots_)
        if (s->page == page)
            slot = s.get();
    if (!slot)
        for (auto& s : slots_)
            if (!slot && s->page < 0)
                slot = s.get();
    if (slot->page != page) {
        *slot = Slot();
        slot->page = page;
    }
    if (slot->frame != frame) {
        slot->picture = Image();
        slot->picture = read(*slot, frame);
        slot->frame = frame;
    }
    return *slot;
}

Image Book::read(Slot& slot, int frame)
{
    const BookPage& p = pages_[std::size_t(slot.page)];
    const auto full = [this](const std::string& path) { return layers_.full(path); };
    switch (p.kind) {
    case Kind::image:
        return laid(layers_.full(p.path), p.name());
    case Kind::pdf: {
        if (firstPdfPage_ && slot.page == 0) {
            Image first = std::move(*firstPdfPage_);
            firstPdfPage_.reset();
            return laid(std::move(first), p.name());
        }
        PdfScale scale{settings_.dpi.value_or(150.0), {}, {}};
        // Rendered to fit the frame where no resolution is asked for, rather than scaled after.
        if (settings_.size && !settings_.dpi) {
            const PdfPageSize& size = p.pdf->pages[std::size_t(p.number - 1)];
            std::tie(scale.width, scale.height) = fitted(size.width, size.height);
        }
        return laid(renderPdfPage(*p.pdf, p.number, scale, budget_), p.name());
    }
    case Kind::sequence:
    case Kind::clip:
        break;
    }
    if (!slot.source)
        slot.source = std::make_unique<FrameSource>(p.path, depth_, full);
    return laid(slot.source->at(p.kind == Kind::sequence ? p.number + frame - 1 : frame), p.name());
}

namespace {

// Straight alpha scaled as a compositor scales it: premultiplied, filtered, divided back.
Image scaled(const Image& page, int width, int height)
{
    Image f = compose::convertDepth(page, Depth::kFloat);
    for (int y = 0; y < f.height; ++y)
        for (PixelF32 *p = f.row<PixelF32>(y), *end = p + f.width; p != end; ++p) {
            p->red *= p->alpha;
            p->green *= p->alpha;
            p->blue *= p->alpha;
        }
    Image back;
    try {
        back = resampled(f, width, height);
    } catch (const CliError& e) {
        throw CliError(std::string("cannot scale a page: ") + e.what());
    }
    for (int y = 0; y < height; ++y)
        for (PixelF32 *p = back.row<PixelF32>(y), *end = p + width; p != end; ++p) {
            // The filter's lobes overshoot: alpha back to 0 to 1, colour within what alpha allows.
            p->alpha = std::clamp(p->alpha, 0.0f, 1.0f);
            const float a = p->alpha;
            const auto straight = [a](float c) { return a > 0 ? std::clamp(c, 0.0f, a) / a : 0.0f; };
            p->red = straight(p->red);
            p->green = straight(p->green);
            p->blue = straight(p->blue);
        }
    return page.depth == Depth::kFloat ? back : compose::convertDepth(back, page.depth);
}

} // namespace

Image Book::laid(Image full, const std::string& name) const
{
    budget_.require(2 * imageBytes(width_, height_, depth_) + imageBytes(full.width, full.height, depth_),
                    "laying " + name + " on the book's " + std::to_string(width_) + "x" + std::to_string(height_));
    if (full.depth != depth_)
        full = compose::convertDepth(full, depth_);
    Image page;
    if (full.width == width_ && full.height == height_) {
        page = std::move(full);
    } else if (settings_.size) {
        // Fitted whole, centred.
        const auto [w, h] = fitted(full.width, full.height);
        if (w != full.width || h != full.height)
            full = scaled(full, w, h);
        page = compose::crop(full, -(width_ - w) / 2, -(height_ - h) / 2, width_, height_);
    } else {
        // As NEXT lies under a turn: at the top left, unscaled.
        page = compose::crop(full, 0, 0, width_, height_);
    }
    full = Image();
    if (const auto color = settings_.under.empty() ? std::nullopt : parseColor(settings_.under))
        compose::compositeUnder(page, compose::solidImage(depth_, width_, height_, *color), 0, 0);
    return layers_.atResolution(page);
}

std::pair<int, int> Book::fitted(double width, double height) const
{
    const double s = std::min(width_ / width, height_ / height);
    return {std::clamp(int(std::lround(width * s)), 1, width_), std::clamp(int(std::lround(height * s)), 1, height_)};
}

bool Book::fills(std::pair<int, int> size) const
{
    const auto [width, height] = size;
    if (width == width_ && height == height_)
        return true;
    if (settings_.size)
        return fitted(width, height) == std::pair(width_, height_);
    return width >= width_ && height >= height_;
}

bool Book::mayBeTransparent() const
{
    // A frame is a page held, or a turn laid over the page it uncovers: where every page is opaque,
    // so is every frame, whatever the back of the turning page shows (paper colour, back opacity).
    if (const auto under = settings_.under.empty() ? std::nullopt : parseColor(settings_.under);
        under && under->alpha == 255)
        return false;
    // What the pages' headers and probes say first; the image files' alpha, which takes reading, last.
    std::vector<std::string> files;
    const BookPage& first = pages_.front();
    for (const BookPage& p : pages_) {
        switch (p.kind) {
        case Kind::pdf: {
            // Drawn opaque: to fit the frame under --size (without --dpi), else at the first page's
            // resolution, where a page no smaller in points than the first is no smaller drawn.
            const PdfPageSize& size = p.pdf->pages[std::size_t(p.number - 1)];
            if (settings_.size) {
                if (settings_.dpi || !fills(fitted(size.width, size.height)))
                    return true;
            } else {
                if (first.kind != Kind::pdf)
                    return true;
                const PdfPageSize& firstSize = first.pdf->pages[std::size_t(first.number - 1)];
                if (size.width < firstSize.width || size.height < firstSize.height)
                    return true;
            }
            break;
        }
        case Kind::clip:
            if (p.clip->alpha || !fills({p.width, p.height}))
                return true;
            break;
        case Kind::image:
            // The embedded page is opaque; its size is known here only as the first page's.
            if (isPageInput(p.path)) {
                if (&p != &first)
                    return true;
                break;
            }
            if (!fills({p.width, p.height}))
                return true;
            files.push_back(p.path);
            break;
        case Kind::sequence:
            // Each frame is laid as it is, whatever its size.
            for (int n = p.number; n < p.number + p.length; ++n) {
                files.push_back(expandFramePattern(p.path, n));
                const ImageHeader header = readHeader(files.back());
                if (!fills({header.width, header.height}))
                    return true;
            }
            break;
        }
    }
    return !std::all_of(files.begin(), files.end(), opaqueImage);
}

const Image& Book::top() const { return top_->picture; }

const Image& Book::beneath() const
{
    if (!beneath_)
        throw std::logic_error("a book's frame outside a turn uncovers nothing");
    return beneath_->picture;
}

int Book::turnFrame() const { return settings_.reverse ? layout_->duration() + 1 - at_.local : at_.local; }

compose::Corner Book::corner() const
{
    if (!settings_.alternateCorner)
        return settings_.corner;
    // Turn k (from 1) of a bound book: odd ones from the right-hand page, even ones from the left.
    return (at_.page + 1) % 2 == 1 ? compose::Corner::bottomRight : compose::Corner::bottomLeft;
}

std::optional<std::string> Book::says(int f) const
{
    const BookFrame at = layout_->at(f);
    if (!at.turn || at.local != 1)
        return std::nullopt;
    const int k = at.page;
    const std::string from = pages_[std::size_t(k)].name(), to = pages_[std::size_t(k + 1)].name();
    const std::string frames = "frames " + std::to_string(f) + "-" + std::to_string(f + layout_->duration() - 1);
    if (settings_.reverse)
        return "leafwright: page " + std::to_string(k + 2) + " (" + to + ") comes back over page " +
               std::to_string(k + 1) + " (" + from + "), " + frames + "\n";
    return "leafwright: page " + std::to_string(k + 1) + " (" + from + ") turns over page " + std::to_string(k + 2) +
           " (" + to + "), " + frames + "\n";
}

AudioPlan Book::sound(const FrameRate& rate) const
{
    const auto seconds = [&](long long frames) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", double(frames) / rate.fps());
        return std::string(text);
    };
    AudioPlan plan;
    std::string chains, labels;
    const int n = int(pages_.size()), d = layout_->duration();
    for (int k = 0; k < n; ++k) {
        const BookPage& p = pages_[std::size_t(k)];
        if (!p.clip || !p.clip->audio)
            continue;
        plan.inputs.push_back(p.path);
        const std::string label = "[c" + std::to_string(plan.inputs.size()) + "]";
        std::string chain =
            "[" + std::to_string(plan.inputs.size()) + ":a:0]atrim=0:" + seconds(p.length) + ",asetpts=PTS-STARTPTS";
        // Over a turn one clip's sound gives way to the other's, as acrossfade crosses them.
        if (k > 0)
            chain += ",afade=t=in:d=" + seconds(d);
        if (k + 1 < n)
            chain += ",afade=t=out:st=" + seconds(p.length - d) + ":d=" + seconds(d);
        const long long delayMs = std::llround(1000.0 * (layout_->pageStart(k) - 1) / rate.fps());
        if (delayMs > 0)
            chain += ",adelay=delays=" + std::to_string(delayMs) + ":all=1";
        chains += chain + label + ";";
        labels += label;
    }
    if (plan.inputs.empty())
        return plan;
    const std::string total = seconds(layout_->frames());
    if (plan.inputs.size() == 1)
        plan.filter = chains + labels + "apad=whole_dur=" + total + "[audio]";
    else
        plan.filter = chains + labels + "amix=inputs=" + std::to_string(plan.inputs.size()) +
                      ":duration=longest:normalize=0,apad=whole_dur=" + total + "[audio]";
    return plan;
}

} // namespace lw::cli
