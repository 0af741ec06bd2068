#include "cli/Book.h"

#include "cli/CliError.h"
#include "cli/ControlFlags.h"
#include "cli/FrameMaker.h"
#include "cli/FramePattern.h"
#include "cli/FrameSource.h"
#include "cli/ImageFile.h"
#include "cli/Layers.h"
#include "cli/RunPlan.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/FramePass.h"
#include "compose/Turn.h"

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
using Kind = BookPage::Kind;

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "doc.pdf[3-7]" or "doc.pdf[3]": the file and the pages asked for.
struct PdfRange {
    std::string path;
    int first = 0, last = 0;
};

std::optional<PdfRange> pdfRange(const std::string& arg)
{
    static const std::regex form(R"(^(.*\.[pP][dD][fF])\[([0-9]{1,9})(?:-([0-9]{1,9}))?\]$)");
    std::smatch m;
    if (!std::regex_match(arg, m, form))
        return std::nullopt;
    PdfRange r{m[1].str(), std::stoi(m[2].str()), 0};
    r.last = m[3].matched ? std::stoi(m[3].str()) : r.first;
    return r;
}

bool hasGlob(const std::string& arg) { return arg.find_first_of("*?[") != std::string::npos; }

// A name that stands for several pages, and so makes a book even alone or with one other.
bool standsForSeveral(const std::string& arg)
{
    std::error_code ec;
    if (fs::exists(arg, ec))
        return fs::is_directory(arg, ec) || isPdfPath(arg);
    return isPdfPath(arg) || pdfRange(arg) || hasGlob(arg);
}

// The image formats OpenImageIO reads, by extension, less the movies the command reads through ffmpeg.
bool isImageName(const fs::path& p)
{
    static const std::set<std::string> extensions = readableImageExtensions();
    const std::string name = p.filename().string();
    return !name.empty() && name[0] != '.' && extensions.count(lower(p.extension().string())) > 0 &&
           !isVideoPath(p.string()) && !isPdfPath(p.string());
}

std::vector<std::string> naturallySorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// A sequence's frames: every number its pattern finds in the folder, which must follow on.
BookPage sequencePage(const std::string& pattern)
{
    const fs::path folder = fs::path(pattern).parent_path();
    std::error_code ec;
    std::vector<int> numbers;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name =
            folder.empty() ? it->path().filename().string() : (folder / it->path().filename()).string();
        if (const auto n = frameOfName(pattern, name, FrameRange{INT_MIN, INT_MAX}))
            numbers.push_back(*n);
    }
    if (numbers.empty())
        throw CliError("cannot read " + quoted(pattern) + ": the pattern names no file");
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1)
            throw CliError("cannot read " + quoted(pattern) + ": frame " + std::to_string(numbers[i - 1] + 1) + " (" +
                           quoted(expandFramePattern(pattern, numbers[i - 1] + 1)) + ") is missing");
    BookPage p;
    p.kind = Kind::sequence;
    p.path = pattern;
    p.number = numbers.front();
    p.length = int(numbers.size());
    const ImageHeader header = readHeader(expandFramePattern(pattern, p.number));
    p.width = header.width;
    p.height = header.height;
    return p;
}

// One name that is one page (a file, a clip, a sequence or the embedded page), checked.
BookPage onePage(const std::string& arg)
{
    BookPage p;
    p.path = arg;
    if (isPageInput(arg)) {
        p.kind = Kind::image;
        return p;
    }
    switch (FrameSource::kindOf(arg)) {
    case FrameSource::Kind::clip: {
        requireFfmpeg();
        auto clip = std::make_shared<ClipInfo>(probeClip(arg));
        p.kind = Kind::clip;
        p.length = clip->frames;
        p.width = clip->width;
        p.height = clip->height;
        p.clip = std::move(clip);
        return p;
    }
    case FrameSource::Kind::sequence:
        return sequencePage(arg);
    case FrameSource::Kind::still:
        break;
    }
    const ImageHeader header = readHeader(arg);
    p.width = header.width;
    p.height = header.height;
    return p;
}

void addPdf(std::vector<BookPage>& pages, const std::string& path, std::optional<std::pair<int, int>> range,
            const std::string& arg)
{
    auto doc = std::make_shared<const PdfDocument>(probePdf(path));
    const int count = int(doc->pages.size());
    const int first = range ? range->first : 1, last = range ? range->second : count;
    if (first < 1 || last < first || last > count)
        throw CliError("cannot read " + quoted(arg) + ": the PDF has " + std::to_string(count) +
                       (count == 1 ? " page" : " pages"));
    for (int n = first; n <= last; ++n) {
        BookPage p;
        p.kind = Kind::pdf;
        p.path = path;
        p.number = n;
        p.pdf = doc;
        pages.push_back(std::move(p));
    }
}

void addName(std::vector<BookPage>& pages, const std::string& arg, bool fromPattern)
{
    std::error_code ec;
    const bool exists = fs::exists(arg, ec);
    if (!exists) {
        if (const auto range = pdfRange(arg); range && fs::exists(range->path, ec)) {
            // A range no PDF has is a slip of typing, said before the file is opened.
            if (range->first < 1)
                throw UsageError(quoted(arg) + ": pages are numbered from 1");
            if (range->last < range->first)
                throw UsageError(quoted(arg) + ": the range ends at page " + std::to_string(range->last) +
                                 ", before it starts at page " + std::to_string(range->first));
            addPdf(pages, range->path, std::pair{range->first, range->last}, arg);
            return;
        }
    }
    if (exists && isPdfPath(arg)) {
        addPdf(pages, arg, std::nullopt, arg);
        return;
    }
    if (exists && fs::is_directory(arg, ec)) {
        if (fromPattern)
            return; // a pattern's folders are not opened
        std::vector<std::string> names;
        for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && isImageName(it->path()))
                names.push_back(it->path().string());
        if (ec)
            throw CliError("cannot read " + quoted(arg) + ": " + ec.message());
        if (names.empty())
            throw UsageError("the folder " + quoted(arg) + " holds no images");
        for (const std::string& n : naturallySorted(std::move(names)))
            pages.push_back(onePage(n));
        return;
    }
    if (!exists && !fromPattern && hasGlob(arg) && !isPageInput(arg)) {
        glob_t found{};
        const int status = ::glob(arg.c_str(), GLOB_NOSORT, nullptr, &found);
        std::vector<std::string> names;
        for (std::size_t i = 0; status == 0 && i < found.gl_pathc; ++i)
            names.emplace_back(found.gl_pathv[i]);
        globfree(&found);
        if (names.empty())
            throw UsageError(quoted(arg) + " matches no file");
        for (const std::string& n : naturallySorted(std::move(names)))
            addName(pages, n, true);
        return;
    }
    if (!exists && isPdfPath(arg))
        throw CliError("cannot read " + quoted(arg) + ": no such file");
    pages.push_back(onePage(arg));
}

} // namespace

bool namesABook(const Options& o)
{
    if (o.pages.size() > 2 || o.hold || o.reverse || o.alternateCorner || o.size || o.dpi)
        return true;
    return std::any_of(o.pages.begin(), o.pages.end(), standsForSeveral);
}

bool naturalLess(const std::string& a, const std::string& b)
{
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie]))
                ++ie;
            while (je < b.size() && digit(b[je]))
                ++je;
            // The numbers' values: fewer significant digits is smaller, then digit by digit.
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            if (ie - is != je - js)
                return ie - is < je - js;
            if (const int c = a.compare(is, ie - is, b, js, je - js); c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const char ca = char(std::tolower(static_cast<unsigned char>(a[i])));
        const char cb = char(std::tolower(static_cast<unsigned char>(b[j])));
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    // Equal as people read them ("01" and "1", "A" and "a"): the plain order, so the sort is strict.
    return a < b;
}

std::string BookPage::name() const
{
    if (kind == Kind::pdf)
        return "page " + std::to_string(number) + " of " + quoted(path);
    return quoted(path);
}

std::vector<BookPage> bookPages(const Options& o)
{
    std::vector<BookPage> pages;
    for (const std::string& arg : o.pages)
        addName(pages, arg, false);
    if (pages.size() < 2)
        throw UsageError("a book needs at least two pages; " +
                         (o.pages.empty() ? std::string("none is given")
                                          : std::string("the pages given make ") + std::to_string(pages.size())));
    return pages;
}

Depth bookDepth(const Options& o, const std::vector<BookPage>& pages)
{
    if (o.depth)
        return *o.depth;
    const BookPage& first = pages.front();
    switch (first.kind) {
    case Kind::image:
        return isPageInput(first.path) ? Depth::k8 : naturalDepth(first.path);
    case Kind::sequence:
        return naturalDepth(expandFramePattern(first.path, first.number));
    case Kind::clip:
    case Kind::pdf:
        break;
    }
    return Depth::k8;
}

// ---- the layout ----

BookLayout::BookLayout(const std::vector<BookPage>& pages, int hold, int duration) : pages_(pages), duration_(duration)
{
    const int n = int(pages.size());
    long long cursor = 0; // frames laid so far
    pageStart_.assign(std::size_t(n), 0);
    turnStart_.assign(std::size_t(n), 0);
    holdFrom_.assign(std::size_t(n), 1);
    for (int k = 0; k < n; ++k) {
        const BookPage& p = pages[std::size_t(k)];
        const bool in = k > 0 && p.moving(), out = k + 1 < n && p.moving();
        long long count = hold;
        if (p.moving()) {
            count = p.length - (long long)(duration) * ((in ? 1 : 0) + (out ? 1 : 0));
            if (count < 0)
                throw CliError(p.name() + " has " + std::to_string(p.length) + " frames, fewer than " +
                               (in && out ? "its two turns' " + std::to_string(2LL * duration)
                                          : "the turn's " + std::to_string(duration)));
            holdFrom_[std::size_t(k)] = in ? duration + 1 : 1;
            pageStart_[std::size_t(k)] = int(in ? cursor - duration + 1 : cursor + 1);
        } else {
            pageStart_[std::size_t(k)] = int(cursor + 1);
        }
        if (count > 0) {
            segments_.push_back({int(cursor + 1), k, false});
            cursor += count;
        }
        if (k + 1 < n) {
            turnStart_[std::size_t(k)] = int(cursor + 1);
            segments_.push_back({int(cursor + 1), k, true});
            cursor += duration;
        }
        if (cursor > 10000000)
            throw UsageError("the book would be more than 10000000 frames long");
    }
    frames_ = int(cursor);
}

BookFrame BookLayout::at(int f) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), f,
                               [](int frame, const Segment& s) { return frame < s.first; });
    if (it == segments_.begin() || f > frames_)
        throw std::out_of_range("a frame outside the book");
    --it;
    return {it->page, it->turn, f - it->first + 1};
}

int BookLayout::pageFrame(int page, const BookFrame& at) const
{
    const BookPage& p = pages_[std::size_t(page)];
    if (!p.moving())
        return 1;
    if (!at.turn)
        return holdFrom_[std::size_t(page)] + at.local - 1;
    // The page a turn starts from shows its last frames, the next page its first.
    return page == at.page ? p.length - duration_ + at.local : at.local;
}

// ---- the pages, as the frames need them ----

struct Book::Slot {
    int page = -1;
    int frame = 0; // the page's frame in `picture`; 0: none yet
    std::unique_ptr<FrameSource> source;
    Image picture;
};

Book::Book(const Options& o, const std::vector<BookPage>& pages, Depth depth, Layers& layers, MemoryBudget& budget)
    : options_(o), pages_(pages), depth_(depth), layers_(layers), budget_(budget)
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
    const long long hold = options_.hold ? options_.hold->inFrames(rate) : std::llround(rate.fps());
    const long long duration = options_.duration ? options_.duration->inFrames(rate) : std::llround(rate.fps());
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
        topPage = options_.reverse ? k + 1 : k;
        beneathPage = options_.reverse ? k : k + 1;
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
        PdfScale scale{options_.dpi.value_or(150.0), {}, {}};
        // Rendered to fit the frame where no resolution is asked for, rather than scaled after.
        if (options_.size && !options_.dpi) {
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
    } else if (options_.size) {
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
    if (const auto color = options_.under.empty() ? std::nullopt : parseColor(options_.under))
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
    if (options_.size)
        return fitted(width, height) == std::pair(width_, height_);
    return width >= width_ && height >= height_;
}

bool Book::mayBeTransparent() const
{
    // A frame is a page held, or a turn laid over the page it uncovers: where every page is opaque,
    // so is every frame, whatever the back of the turning page shows (paper colour, back opacity).
    if (const auto under = options_.under.empty() ? std::nullopt : parseColor(options_.under);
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
            if (options_.size) {
                if (options_.dpi || !fills(fitted(size.width, size.height)))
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

int Book::turnFrame() const { return options_.reverse ? layout_->duration() + 1 - at_.local : at_.local; }

compose::Corner Book::corner() const
{
    if (!options_.alternateCorner)
        return options_.corner;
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
    if (options_.reverse)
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

// ---- the frames ----

namespace {

class BookFrames final : public FrameMaker {
public:
    BookFrames(RunPlan& plan, InputLayer& layer, mh::Host& host) : FrameMaker(plan, layer, host), book_(*plan.book)
    {
        // Every turn is the two-page turn over frames 1 to --duration, on one straight path.
        const FrameRange& turn = plan.timeline.turn;
        const double radius = compose::largestRadius(host, frameTime(turn.first), frameTime(turn.last));
        shape_ = {plan.options.corner, layer.fullWidth, layer.fullHeight, plan.pixelAspect, radius};
    }

    mh::FrameResult draw(mh::Host& host, int f) override
    {
        mh::FrameResult r;
        held_ = !book_.turning();
        if (held_) {
            r.width = layer_.width;
            r.height = layer_.height;
            return r;
        }
        // The host's time is the two-page turn's, so that keys fall on the same frames of every turn.
        const int j = book_.turnFrame();
        host.settings.time = frameTime(j);
        shape_.corner = book_.corner();
        const FrameRange& turn = plan_.timeline.turn;
        compose::setTurn(host, shape_, compose::turnProgress(turn.first, turn.last, j));
        return compose::renderWithinLayer(host, layer_.world(), plan_.depth, approve(f, nullptr));
    }

    Picture picture(mh::FrameResult& r) override
    {
        if (plan_.movie) {
            // A page held is the top page as it is; a turn uncovers the page beneath.
            if (held_) {
                const Image& top = book_.top();
                return movieFrame({layer_.width, layer_.height, compose::rowsOf(top), 0, 0, {}, false});
            }
            compose::LayeredFrame frame = compose::layeredFrame(r, layer_.width, layer_.height);
            frame.under = compose::rowsOf(book_.beneath());
            return movieFrame(frame);
        }
        if (held_)
            return Image(book_.top());
        Image out;
        compose::onLayer(r, layer_.width, layer_.height, &book_.beneath(), out);
        r.output = mh::OwnedWorld();
        return out;
    }

private:
    Book& book_;
    compose::TurnShape shape_{};
    bool held_ = false;
};

} // namespace

std::unique_ptr<FrameMaker> bookFrames(RunPlan& plan, InputLayer& layer, mh::Host& host)
{
    return std::make_unique<BookFrames>(plan, layer, host);
}

} // namespace lw::cli
