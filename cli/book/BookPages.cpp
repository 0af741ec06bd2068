/*
 * Turns the names given for a book into a flat list of pages, and settles the depth the book is
 * made at. bookPages() hands each name to addName(), which opens up PDFs, folders and glob
 * patterns and passes what is left to onePage(), where clips and sequences are measured. The order
 * of the names is kept, and within a folder or a pattern naturalLess() decides. namesABook()
 * judges beforehand, from the settings and the look of the names, whether there is a book at all.
 */
#include "cli/book/Book.h"

#include "cli/input/FramePattern.h"
#include "cli/input/FrameSource.h"
#include "cli/input/ImageFile.h"
#include "cli/input/Layers.h"
#include "cli/video/Codecs.h"
#include "cli/video/Ffmpeg.h"
#include "cli/video/Probe.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/FramePass.h"
#include "compose/Turn.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"
#include "values/Words.h"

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
using values::lower;
using values::quoted;
using values::UsageError;
using Kind = BookPage::Kind;

namespace {

namespace fs = std::filesystem;

// "doc.pdf[3-7]" or "doc.pdf[3]": the file and the pages asked for.
struct PdfRange {
    std::string path;
    int first = 0, last = 0;
};

std::optional<PdfRange> pdfRange(const std::string& arg)
{
    // At most nine digits are taken, so that std::stoi cannot overflow an int; a longer number
    // does not match and the name is no range.
    static const std::regex form(R"(^(.*\.[pP][dD][fF])\[([0-9]{1,9})(?:-([0-9]{1,9}))?\]$)");
    std::smatch m;
    if (!std::regex_match(arg, m, form))
        return std::nullopt;
    PdfRange r{m[1].str(), std::stoi(m[2].str()), 0};
    // A single page is a range of one: "doc.pdf[3]" gives first 3 and last 3.
    r.last = m[3].matched ? std::stoi(m[3].str()) : r.first;
    return r;
}

bool hasGlob(const std::string& arg) { return arg.find_first_of("*?[") != std::string::npos; }

// A name that stands for several pages, and so makes a book even alone or with one other.
bool standsForSeveral(const std::string& arg)
{
    // A name that exists is judged by what is on the disk, so a picture really called "a[1].png"
    // stays one page. Only a missing name is judged by its spelling.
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
    // Names that begin with a dot are passed over, so hidden files in a folder do not become
    // pages.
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
    // With the error_code forms a folder that cannot be read ends the loop instead of throwing; if
    // no number was found by then, the message below reports it.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // The name is rebuilt with the pattern's own folder in front, or with none if the pattern
        // has none, since frameOfName is given the pattern as it was typed.
        const std::string name =
            folder.empty() ? it->path().filename().string() : (folder / it->path().filename()).string();
        if (const auto n = frameOfName(pattern, name, FrameRange{INT_MIN, INT_MAX}))
            numbers.push_back(*n);
    }
    if (numbers.empty())
        throw CliError("cannot read " + quoted(pattern) + ": the pattern names no file");
    std::sort(numbers.begin(), numbers.end());
    // Frames 1, 2 and 4 stop here with frame 3 named as missing. The length is the count of files,
    // which is right only while the numbers have no gap.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1)
            throw CliError("cannot read " + quoted(pattern) + ": frame " + std::to_string(numbers[i - 1] + 1) + " (" +
                           quoted(expandFramePattern(pattern, numbers[i - 1] + 1)) + ") is missing");
    BookPage p;
    p.kind = Kind::sequence;
    p.path = pattern;
    p.number = numbers.front();
    p.length = int(numbers.size());
    // Only the first frame's header is read; its size stands for the whole sequence.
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
        // The probe's result is kept with the page, so later steps can use it without probing the
        // clip again.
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
    // The PDF is probed once, and its pages share the one document.
    auto doc = std::make_shared<const PdfDocument>(probePdf(path));
    const int count = int(doc->pages.size());
    const int first = range ? range->first : 1, last = range ? range->second : count;
    // Both ends are inclusive and count from 1. A PDF without pages is refused here too, as its
    // last page, 0, comes before its first.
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
    // A file of exactly this name wins over reading the name as a range or a pattern, so the tests
    // for those come only when it does not exist.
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
        // increment() sets ec anew, so an error left by is_regular_file is overwritten. The check
        // after the loop sees only a failure to open or walk the folder.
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
        // Sorting is left to naturallySorted below, hence GLOB_NOSORT. A status other than 0
        // leaves the list empty and is reported as no match.
        const int status = ::glob(arg.c_str(), GLOB_NOSORT, nullptr, &found);
        std::vector<std::string> names;
        for (std::size_t i = 0; status == 0 && i < found.gl_pathc; ++i)
            names.emplace_back(found.gl_pathv[i]);
        globfree(&found);
        if (names.empty())
            throw UsageError(quoted(arg) + " matches no file");
        // The true keeps a match from being expanded as a pattern again, and lets folders among
        // the matches be skipped.
        for (const std::string& n : naturallySorted(std::move(names)))
            addName(pages, n, true);
        return;
    }
    if (!exists && isPdfPath(arg))
        throw CliError("cannot read " + quoted(arg) + ": no such file");
    pages.push_back(onePage(arg));
}

} // namespace

bool namesABook(const BookSettings& o)
{
    // More than two pages, or a setting only a book has, is enough, whatever the names look like.
    if (o.pages.size() > 2 || o.hold || o.reverse || o.alternateCorner || o.size || o.dpi)
        return true;
    return std::any_of(o.pages.begin(), o.pages.end(), standsForSeveral);
}

bool naturalLess(const std::string& a, const std::string& b)
{
    // std::isdigit is defined only for unsigned char values and EOF, so a plain char, which may be
    // negative, is cast first.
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
            // The last digit is kept even if it is 0, so "0" and "000" both compare as one digit.
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            // Comparing lengths and then digits needs no conversion, so a run of digits may be of
            // any length: "page2" comes before "page10" because 1 digit is fewer than 2.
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
    // At most one name has text left; the one that ran out comes first, so "page" sorts before
    // "page2".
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

std::vector<BookPage> bookPages(const BookSettings& o)
{
    std::vector<BookPage> pages;
    for (const std::string& arg : o.pages)
        addName(pages, arg, false);
    // Counted after the names are opened up: a PDF of one page given alone stops here, though
    // namesABook took it for a book.
    if (pages.size() < 2)
        throw UsageError("a book needs at least two pages; " +
                         (o.pages.empty() ? std::string("none is given")
                                          : std::string("the pages given make ") + std::to_string(pages.size())));
    return pages;
}

Depth bookDepth(const BookSettings& o, const std::vector<BookPage>& pages)
{
    if (o.depth)
        return *o.depth;
    // Without --depth the first page decides for the whole book, so the list must not be empty;
    // bookPages guarantees two. Clips, PDFs and the embedded page give 8 bits.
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

} // namespace lw::cli
