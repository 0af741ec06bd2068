// A book's pieces: the order of names in a folder, and where each output frame lies.
#include "cli/book/Book.h"
#include "values/CliError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lw::cli {
namespace {

TEST(NaturalOrderTest, CountsDigitsAsNumbersAndIgnoresCase)
{
    const std::vector<std::string> ordered{"1.jpg",       "01b.jpg", "2.jpg",   "10.jpg", "Page 2.png",
                                           "page 10.png", "page10a", "page10B", "scan-9", "scan-0010"};
    std::vector<std::string> shuffled = ordered;
    std::reverse(shuffled.begin(), shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(), naturalLess);
    EXPECT_EQ(shuffled, ordered);
    // Strict even for names people read alike, so that every sort gives one order.
    EXPECT_NE(naturalLess("01.png", "1.png"), naturalLess("1.png", "01.png"));
    EXPECT_FALSE(naturalLess("a.png", "a.png"));
}

BookPage still() { return BookPage{}; }

BookPage clip(int frames)
{
    BookPage p;
    p.kind = BookPage::Kind::clip;
    p.length = frames;
    return p;
}

TEST(BookLayoutTest, StillsAreHeldBetweenTurnsAndClipsPlayUnderTheirs)
{
    // A still held 3, a 20-frame clip, a still: turns of 4 over the clip's first and last frames.
    const std::vector<BookPage> pages{still(), clip(20), still()};
    const BookLayout layout(pages, 3, 4);
    EXPECT_EQ(layout.frames(), 3 + 4 + 12 + 4 + 3);
    struct Case {
        int frame;
        BookFrame at;
        int pageFrame; // of the frame's page
        int nextFrame; // of the next page, in a turn
    } cases[] = {
        {1, {0, false, 1}, 1, 0},  {3, {0, false, 3}, 1, 0},    {4, {0, true, 1}, 1, 1},   {7, {0, true, 4}, 1, 4},
        {8, {1, false, 1}, 5, 0},  {19, {1, false, 12}, 16, 0}, {20, {1, true, 1}, 17, 1}, {23, {1, true, 4}, 20, 1},
        {24, {2, false, 1}, 1, 0}, {26, {2, false, 3}, 1, 0},
    };
    for (const Case& c : cases) {
        const BookFrame at = layout.at(c.frame);
        EXPECT_EQ(at.page, c.at.page) << "frame " << c.frame;
        EXPECT_EQ(at.turn, c.at.turn) << "frame " << c.frame;
        EXPECT_EQ(at.local, c.at.local) << "frame " << c.frame;
        EXPECT_EQ(layout.pageFrame(at.page, at), c.pageFrame) << "frame " << c.frame;
        if (at.turn) {
            EXPECT_EQ(layout.pageFrame(at.page + 1, at), c.nextFrame) << "frame " << c.frame;
        }
    }
    EXPECT_EQ(layout.pageStart(1), 4) << "the clip's first frame lies under the first turn";
    EXPECT_EQ(layout.turnStart(1), 20);
    EXPECT_THROW((void)layout.at(27), std::out_of_range);
    // A clip as long as its two turns is never held; a shorter one is refused.
    EXPECT_EQ(BookLayout(std::vector<BookPage>{still(), clip(8), still()}, 1, 4).frames(), 1 + 4 + 4 + 1);
    EXPECT_THROW(BookLayout(std::vector<BookPage>{still(), clip(7), still()}, 1, 4), values::CliError);
}

} // namespace
} // namespace lw::cli
