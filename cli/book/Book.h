// A book: many pages in one turn run, each held and then turned over the next. The pages come from
// the command line (files, folders, patterns, PDFs), are checked before the first frame, read only
// as the frames need them (two at a time at most) and laid on one frame. A turn between two pages
// is the two-page turn's own frames.
#pragma once

#include "cli/input/MemoryBudget.h"
#include "cli/input/Pdf.h"
#include "cli/request/RunSettings.h"
#include "cli/request/Timeline.h"
#include "cli/video/FrameRate.h"
#include "cli/video/Probe.h"
#include "cli/video/VideoWriter.h"
#include "compose/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lw::cli {

class FrameSource;
class Layers;

/// True when a turn's pages make a book: more than two, one that stands for several (a folder, a
/// PDF, a pattern the shell did not expand), or a flag only a book takes.
bool namesABook(const BookSettings& s);

/// Names in the order people count them: runs of digits compare as numbers ("2.jpg" before
/// "10.jpg"), the rest without regard to case.
bool naturalLess(const std::string& a, const std::string& b);

/// One page of a book, checked but not read.
struct BookPage {
    enum class Kind { image, sequence, clip, pdf };
    Kind kind = Kind::image;
    std::string path; ///< the file, the sequence's pattern or the PDF
    int number = 1;   ///< a PDF's page; a sequence's first frame
    int length = 1;   ///< a clip's or a sequence's frames
    int width = 0;    ///< the page's size where the header says it (not for a PDF's page)
    int height = 0;
    std::shared_ptr<const PdfDocument> pdf;
    std::shared_ptr<const ClipInfo> clip;

    /// A clip or a sequence, which plays its frames instead of being held.
    [[nodiscard]] bool moving() const { return kind == Kind::clip || kind == Kind::sequence; }
    /// For messages: the file, or "page 3 of 'doc.pdf'".
    [[nodiscard]] std::string name() const;
};

/// The pages the command line names, in order: folders' images and patterns' matches in natural
/// order, a PDF's pages (doc.pdf[3-7]: pages 3 to 7). Each page is opened or probed, none read.
/// Throws UsageError for fewer than two pages, CliError naming a page that cannot be read.
std::vector<BookPage> bookPages(const BookSettings& s);

/// --depth, else the first page's: an image file's own, 8-bit for a clip's frames or a PDF's page.
compose::Depth bookDepth(const BookSettings& s, const std::vector<BookPage>& pages);

/// Where an output frame lies: on a page held, or in the turn that follows it.
struct BookFrame {
    int page = 0; ///< from 0: the page held, or the page the turn starts from
    bool turn = false;
    int local = 1; ///< from 1: the frame's place in the hold or the turn
};

/// The frames of a book: each page held (a moving page: its frames that lie under no turn), with a
/// turn of `duration` frames between each two. A still is held for `hold` frames and its turns
/// come between the holds; a moving page's turns lie over its first and last frames, as a turn
/// between two clips does.
class BookLayout {
public:
    /// Throws CliError for a moving page shorter than the turns it lies under.
    BookLayout(const std::vector<BookPage>& pages, int hold, int duration);

    [[nodiscard]] int frames() const { return frames_; }
    [[nodiscard]] int duration() const { return duration_; }
    /// Where output frame `f` (1 to frames()) lies.
    [[nodiscard]] BookFrame at(int f) const;
    /// The frame of page `page` (the frame's page, or in a turn the next one) that shows at `at`.
    [[nodiscard]] int pageFrame(int page, const BookFrame& at) const;
    /// The output frame on which page `page`'s first frame shows.
    [[nodiscard]] int pageStart(int page) const { return pageStart_[std::size_t(page)]; }
    /// The output frame on which the turn after page `page` starts.
    [[nodiscard]] int turnStart(int page) const { return turnStart_[std::size_t(page)]; }

private:
    struct Segment {
        int first; // output frame
        int page;
        bool turn;
    };
    const std::vector<BookPage>& pages_;
    int duration_;
    int frames_ = 0;
    std::vector<Segment> segments_;
    std::vector<int> pageStart_, turnStart_, holdFrom_;
};

/// A book's pages as its frames need them: at most the two of a turn held at once, each laid on
/// the book's frame at the run's depth and resolution.
class Book {
public:
    /// Works out the book's frame (--size, else the first page's size) and holds two pages' worth
    /// of the run's memory.
    Book(const BookSettings& s, const std::vector<BookPage>& pages, compose::Depth depth, Layers& layers,
         MemoryBudget& budget);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    /// The clips among the pages.
    [[nodiscard]] std::vector<const ClipInfo*> clips() const;
    /// Lays the frames out at `rate`: the whole book, and the two-page turn's frames 1 to
    /// --duration. Throws UsageError for a hold or a turn too short.
    Timeline lay(const FrameRate& rate);
    [[nodiscard]] const BookLayout& layout() const { return *layout_; }

    /// The frame at full resolution, in which positions are given.
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

    /// Brings the pages to output frame `f`; frames go forward only.
    void seek(int f);
    /// The frame is inside a turn.
    [[nodiscard]] bool turning() const { return at_.turn; }
    /// The page held, or the page that turns: away in a turn, back down in a reverse one.
    [[nodiscard]] const compose::Image& top() const;
    /// What a turn uncovers.
    [[nodiscard]] const compose::Image& beneath() const;
    /// Counts the times top() has changed, for a layer to be brought up to date only then.
    [[nodiscard]] int topChanges() const { return topChanges_; }
    /// In a turn: the frame of the two-page turn this frame is (a reverse turn counts back).
    [[nodiscard]] int turnFrame() const;
    /// In a turn: the corner that turns.
    [[nodiscard]] compose::Corner corner() const;
    /// At a turn's first frame, for -v: which page turns over which.
    [[nodiscard]] std::optional<std::string> says(int f) const;

    /// False only when no frame can hold a pixel that is less than opaque: --under is an opaque
    /// colour, or every page fills the frame and is opaque (an image file without alpha or with
    /// full alpha everywhere, a clip without alpha, a PDF's page). True where that cannot be known
    /// before the first frame. Reads the alpha of image files that have it.
    [[nodiscard]] bool mayBeTransparent() const;

    /// The clips' own sound along the book: each where its frames show, faded in and out over its
    /// turns; no filter when no clip has any.
    [[nodiscard]] AudioPlan sound(const FrameRate& rate) const;

private:
    struct Slot;
    Slot& bring(int page, int frame);
    compose::Image read(Slot& slot, int frame);
    compose::Image laid(compose::Image full, const std::string& name) const;
    // A page of this size fitted whole into the frame (--size), as it is laid; and whether a page
    // of this size, once laid, covers the whole frame.
    [[nodiscard]] std::pair<int, int> fitted(double width, double height) const;
    [[nodiscard]] bool fills(std::pair<int, int> size) const;

    const BookSettings settings_;
    const std::vector<BookPage>& pages_;
    const compose::Depth depth_;
    Layers& layers_;
    MemoryBudget& budget_;
    int width_ = 0, height_ = 0;
    std::optional<compose::Image> firstPdfPage_; // rendered to learn the book's size
    std::unique_ptr<BookLayout> layout_;
    std::vector<std::unique_ptr<Slot>> slots_;
    BookFrame at_{};
    Slot* top_ = nullptr;
    Slot* beneath_ = nullptr;
    int topChanges_ = 0;
};

} // namespace lw::cli
