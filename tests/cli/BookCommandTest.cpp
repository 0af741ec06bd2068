// The built command turning books: many pages, PDFs through poppler-utils' own tools, folders and
// patterns, a soundtrack. Every turn of a book is held to the two-page turn's own frames, and every
// PDF page to what pdftoppm itself renders.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace lw::cli {

using compose::Depth;
using compose::Image;

namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;
using test::slurp;

// A page with a texture of its own, so that any misplaced or mistaken pixel shows.
Image texturedPage(int seed, int width = 96, int height = 72)
{
    Image im(Depth::k8, width, height);
    // The casts wrap at 256. Because 7 and 5 are odd, x * 7 and y * 5 repeat only after 256
    // columns or rows, so on the small pages here each pixel has its own pair of values, and a
    // page shifted by a single pixel no longer compares equal. The seed offsets set the pages
    // apart: at x = 30 with seed 1 the value is 210 + 61 = 271, stored as 15.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            im.row<Pixel8>(y)[x] = {255, uint8_t(x * 7 + seed * 61), uint8_t(y * 5 + seed * 89),
                                    uint8_t((x ^ y) * 3 + seed * 37)};
    return im;
}

class BookCommandTest : public test::CommandFixture {
protected:
    BookCommandTest() : CommandFixture("lw-book-command-") {}

    /// Pages p1.png … pN.png, each textured differently.
    std::vector<std::string> writePages(int n, int width = 96, int height = 72) const
    {
        // The names returned are full paths, and the seed is the page's number: element 0 is
        // p1.png with seed 1. Calling again with the same size writes the same pictures.
        std::vector<std::string> names;
        for (int k = 1; k <= n; ++k) {
            names.push_back(path("p" + std::to_string(k) + ".png"));
            writeImage(names.back(), texturedPage(k, width, height));
        }
        return names;
    }

    /// Frame f of a pattern with two digits, as the command wrote it.
    [[nodiscard]] Image frame(const std::string& prefix, int f) const
    {
        // %02d matches the ## the tests put in their patterns, so frame 7 of "b" is b-07.png. The
        // prefix may carry a folder, as "out/n" does. snprintf cuts a longer name at 63
        // characters.
        char name[64];
        std::snprintf(name, sizeof name, "%s-%02d.png", prefix.c_str(), f);
        return readImage(path(name), Depth::k8);
    }

    /// The frames of `leafwright turn a b --frames 1-n` (and `extra`), as images.
    std::vector<Image> twoPageTurn(const std::string& a, const std::string& b, int n,
                                   const std::vector<std::string>& extra = {}) const
    {
        // Both stems go into the prefix, so turns of different pairs keep their own files: p1 over
        // p2 gives two-p1-p2-01.png. The same pair with other options writes to the same names
        // again, which does no harm to earlier results because they are already images in memory.
        const std::string prefix = "two-" + fs::path(a).stem().string() + "-" + fs::path(b).stem().string();
        std::vector<std::string> args{
            "turn", a, b, "-o", path(prefix + "-##.png"), "--frames", "1-" + std::to_string(n)};
        args.insert(args.end(), extra.begin(), extra.end());
        // EXPECT, since gtest's ASSERT macros need a function that returns void. After a failed
        // run the frames are still asked for, so look at this message first.
        const Outcome o = run(args);
        EXPECT_EQ(o.code, 0) << o.err;
        std::vector<Image> out;
        for (int j = 1; j <= n; ++j)
            out.push_back(frame(prefix, j));
        return out;
    }

    // Counts files directly in the work folder, whichever run wrote them, so each run that is
    // counted needs a prefix of its own. The dash is part of the match: "c" counts c-01.png but
    // not the input c.mkv.
    [[nodiscard]] int count(const std::string& prefix) const
    {
        int n = 0;
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test. The comparison adds 1 or 0.
        for (const auto& e : fs::directory_iterator(dir / "work"))
            n += e.path().filename().string().rfind(prefix + "-", 0) == 0;
        return n;
    }

    /// A PDF of the images, one a page, made by img2pdf.
    void makePdf(const std::string& name, const std::vector<std::string>& images) const
    {
        std::string line = "img2pdf";
        for (const std::string& i : images)
            line += " " + shellQuoted(i);
        // A failed ASSERT leaves this helper, not the test that called it. The test goes on
        // without the PDF, and its later failures follow from this one.
        ASSERT_TRUE(shell(line + " -o " + shellQuoted(path(name)))) << slurp(dir / "shell.out");
    }

    /// Page `page` of a PDF as pdftoppm itself renders it at `dpi`.
    [[nodiscard]] Image popplerPage(const std::string& pdf, int page, int dpi = 150) const
    {
        return popplerPageAs(pdf, page, "-r " + std::to_string(dpi));
    }
    /// Page `page` of a PDF as pdftoppm itself renders it with `options`.
    [[nodiscard]] Image popplerPageAs(const std::string& pdf, int page, const std::string& options) const
    {
        const std::string out = path("poppler-" + std::to_string(page));
        EXPECT_TRUE(shell("pdftoppm -png -singlefile " + options + " -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " " + shellQuoted(path(pdf)) + " " + shellQuoted(out)))
            << slurp(dir / "shell.out");
        return readImage(out + ".png", Depth::k8);
    }

    /// A copy of a PDF with the compressed data of an image `width` pixels wide overwritten, its
    /// length and so the document's table of objects kept: pdfinfo finds nothing wrong with it.
    void damageImage(const std::string& pdf, int width, const std::string& name) const
    {
        std::string bytes = slurp(path(pdf));
        const std::size_t at = bytes.find("/Width " + std::to_string(width) + " ");
        ASSERT_NE(at, std::string::npos) << pdf << " has no image " << width << " wide";
        const std::size_t data = bytes.find(">>\nstream\n", at) + 10, end = bytes.find("endstream", data);
        ASSERT_TRUE(data > at && end != std::string::npos && end > data + 8);
        // Past zlib's two bytes of header, a stored block's header with a length that does not hold.
        std::fill(bytes.begin() + std::ptrdiff_t(data + 2), bytes.begin() + std::ptrdiff_t(end - 2), 'A');
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    /// Stand-ins for programs the command runs, first on PATH for runWithBin.
    [[nodiscard]] fs::path bin() const { return dir / "bin"; }
    /// The command with bin() first on PATH.
    [[nodiscard]] Outcome runWithBin(const std::vector<std::string>& args) const
    {
        test::RunLimits limits;
        const char* path = std::getenv("PATH");
        limits.environment = {"PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin")};
        return test::runCommand(args, dir, limits);
    }

    /// A movie's sound as 48 kHz mono samples, decoded by ffmpeg.
    [[nodiscard]] std::vector<int16_t> sound(const std::string& movie) const
    {
        const std::string raw = (dir / "sound.raw").string();
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(movie)) +
                          " -map 0:a:0 -ac 1 -ar 48000 -f s16le " + shellQuoted(raw)))
            << slurp(dir / "shell.out");
        const std::string bytes = slurp(raw);
        // Two bytes make one sample, and an odd last byte would be dropped. The bytes are copied
        // into the vector instead of being read through a cast pointer, which avoids alignment
        // trouble. They are taken in the order ffmpeg wrote them, so the values are right on a
        // little-endian machine.
        std::vector<int16_t> samples(bytes.size() / 2);
        std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
        return samples;
    }

    /// The movie's video frames, counted by ffprobe.
    [[nodiscard]] int videoFrames(const std::string& movie) const
    {
        const std::string out = (dir / "count.txt").string();
        // Counts packets without decoding them, which equals the number of frames as long as each
        // packet carries one.
        EXPECT_TRUE(shell("ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
                          "-of csv=p=0 -o " +
                          shellQuoted(out) + " " + shellQuoted(path(movie))))
            << slurp(dir / "shell.out");
        // atoi gives 0 for empty or unreadable text, so a probe that failed cannot pass for the
        // expected count.
        return std::atoi(slurp(out).c_str());
    }
};

// The loudness of seconds [from, to) of 48 kHz samples.
double rms(const std::vector<int16_t>& s, double from, double to)
{
    // Seconds become sample indexes, and the end is held to the samples there are: 1.0 to 1.5 is
    // 48000 up to 72000. A window wholly past the end is empty and gives 0, the same as silence,
    // which is why the soundtrack test also checks the length of the sound.
    const std::size_t a = std::size_t(from * 48000), b = std::min(s.size(), std::size_t(to * 48000));
    double sum = 0;
    // Squares are summed as doubles: a full-scale sample squared is about 1.07 thousand million,
    // so a few of them would overflow a 32-bit sum.
    for (std::size_t i = a; i < b; ++i)
        sum += double(s[i]) * s[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// One page's hold and the turn after it make a cycle of 10 + 8 = 18 frames, and every frame number
// below is counted from that. The turns are compared with separate two-page runs, so the book has
// no expected pictures of its own.
TEST_F(BookCommandTest, EachPageIsHeldThenTurnsAsTheTwoPageTurnDoes)
{
    const auto pages = writePages(4);
    std::vector<std::string> args{"turn"};
    args.insert(args.end(), pages.begin(), pages.end());
    args.insert(args.end(), {"-o", path("b-##.png"), "--hold", "10f", "--duration", "8f", "-v"});
    const Outcome o = run(args);
    // ASSERT here, because without the frames every comparison below would fail and bury the
    // command's own message.
    ASSERT_EQ(o.code, 0) << o.err;
    // 4 holds of 10 and 3 turns of 8.
    EXPECT_EQ(count("b"), 64);
    // k counts pages from 0 and i counts frames from 1: page 3 has k = 2 and is held in frames 37
    // to 46.
    for (int k = 0; k < 4; ++k) {
        const Image page = readImage(pages[std::size_t(k)], Depth::k8);
        for (int i = 1; i <= 10; ++i)
            EXPECT_TRUE(frame("b", k * 18 + i) == page) << "frame " << k * 18 + i << " is page " << k + 1;
    }
    // Turn k follows the hold of page k. For k = 1 that is frames 18 + 10 + 1 = 29 to 36, the same
    // range the -v line must name further down.
    for (int k = 0; k < 3; ++k) {
        const auto turn = twoPageTurn(pages[std::size_t(k)], pages[std::size_t(k + 1)], 8);
        for (int j = 1; j <= 8; ++j)
            EXPECT_TRUE(frame("b", k * 18 + 10 + j) == turn[std::size_t(j - 1)]) << "turn " << k + 1 << ", frame " << j;
    }
    // -v says which page turns, once a turn.
    EXPECT_NE(o.err.find("page 2 ('" + pages[1] + "') turns over page 3 ('" + pages[2] + "'), frames 29-36"),
              std::string::npos)
        << o.err;
}

TEST_F(BookCommandTest, ReverseLaysEachPageBackDownAsTheSwappedTurnPlayedBackwards)
{
    const auto pages = writePages(3);
    const Outcome o = run({"turn", pages[0], pages[1], pages[2], "-o", path("r-##.png"), "--hold", "2f", "--duration",
                           "6f", "--reverse"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(count("r"), 3 * 2 + 2 * 6);
    // The two pages are swapped and the index runs down: with 6 frames, the book's first frame of
    // a turn is back[5] and its last is back[0]. A cycle is 2 + 6 = 8 frames, so the first turn
    // fills frames 3 to 8.
    for (int k = 0; k < 2; ++k) {
        const auto back = twoPageTurn(pages[std::size_t(k + 1)], pages[std::size_t(k)], 6);
        for (int j = 1; j <= 6; ++j)
            EXPECT_TRUE(frame("r", k * 8 + 2 + j) == back[std::size_t(6 - j)]) << "turn " << k + 1 << ", frame " << j;
    }
    // Two cycles of 8 come before the last page, so 17 is the first frame of its hold.
    EXPECT_TRUE(frame("r", 17) == readImage(pages[2], Depth::k8));
}

TEST_F(BookCommandTest, AlternateCornersGoAsABoundBooksLeaves)
{
    const auto pages = writePages(3);
    const Outcome o = run({"turn", pages[0], pages[1], pages[2], "-o", path("a-##.png"), "--hold", "1f", "--duration",
                           "4f", "--corner", "alternate"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto first = twoPageTurn(pages[0], pages[1], 4, {"--corner", "bottom-right"});
    const auto second = twoPageTurn(pages[1], pages[2], 4, {"--corner", "bottom-left"});
    // With a hold of 1 and turns of 4, the first turn is frames 2 to 5, frame 6 holds page 2, and
    // the second turn is frames 7 to 10.
    for (int j = 1; j <= 4; ++j) {
        EXPECT_TRUE(frame("a", 1 + j) == first[std::size_t(j - 1)]) << "turn 1, frame " << j;
        EXPECT_TRUE(frame("a", 6 + j) == second[std::size_t(j - 1)]) << "turn 2, frame " << j;
    }
    // Proves that the corner changes the picture. If both corners gave equal frames, the checks
    // above would pass whatever corner the book used.
    EXPECT_FALSE(first[1] == twoPageTurn(pages[0], pages[1], 4, {"--corner", "bottom-left"})[1]);
}

TEST_F(BookCommandTest, PagesOfAnotherSizeAreLaidOnTheFirstsOrFittedIntoSize)
{
    const auto big = writePages(1, 96, 72);
    // Narrower and taller than the first page, so one run shows both what is cut off and what is
    // left uncovered.
    writeImage(path("small.png"), texturedPage(5, 40, 100));
    // Laid at the top left, unscaled, as NEXT is: cut below, transparent to the right.
    Outcome o = run({"turn", big[0], path("small.png"), "-o", path("s-##.png"), "--hold", "1f", "--duration", "2f"});
    ASSERT_EQ(o.code, 0) << o.err;
    // With a hold of 1 and a turn of 2, frame 4 is the second page lying flat.
    EXPECT_TRUE(frame("s", 4) == compose::crop(readImage(path("small.png"), Depth::k8), 0, 0, 96, 72));

    // Fitted: 40x100 into 60x60 is 24x60, centred on the colour.
    o = run({"turn", big[0], path("small.png"), "-o", path("f-##.png"), "--hold", "1f", "--duration", "2f", "--size",
             "60x60", "--under", "#102030"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Image fitted = frame("f", 4);
    ASSERT_EQ(fitted.width, 60);
    ASSERT_EQ(fitted.height, 60);
    // The scale is the smaller of 60/40 and 60/100, so 0.6. The 24 columns of the page leave 18 on
    // either side and it covers columns 18 to 41. Columns 17 and 42 are therefore the nearest ones
    // outside it, and a page off centre by one column would show in one of them.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{17, 30}, std::pair{42, 59}, std::pair{59, 0}}) {
        const Pixel8 p = fitted.row<Pixel8>(y)[x];
        EXPECT_TRUE(p.alpha == 255 && p.red == 0x10 && p.green == 0x20 && p.blue == 0x30) << x << "," << y;
    }
    // Inside, the page scaled: its top left corner's colour, near enough for a filter.
    const Pixel8 corner = readImage(path("small.png"), Depth::k8).row<Pixel8>(0)[0];
    // Column 18 is the first that the page covers. At the corner the texture with seed 5 has 305
    // and 445, stored as 49 and 189. Neither is near the wrap at 256, so the neighbours a filter
    // blends in differ by only a few steps of 7 or 5, well within 24.
    const Pixel8 inside = fitted.row<Pixel8>(0)[18];
    EXPECT_NEAR(inside.red, corner.red, 24);
    EXPECT_NEAR(inside.green, corner.green, 24);
    // The first page, 96x72, fills 60x45 between bands of the colour.
    const Pixel8 band = frame("f", 1).row<Pixel8>(5)[30], page = frame("f", 1).row<Pixel8>(30)[30];
    // 45 rows of page in 60 leave 15, so about 7 above and below: row 5 is in the upper band and
    // row 30 in the page.
    EXPECT_TRUE(band.red == 0x10 && band.green == 0x20 && band.blue == 0x30);
    EXPECT_FALSE(page.red == 0x10 && page.green == 0x20 && page.blue == 0x30);
}

TEST_F(BookCommandTest, APdfStandsForItsPagesAsPdftoppmRendersThem)
{
    const auto pages = writePages(3);
    makePdf("doc.pdf", pages);
    Outcome o = run({"turn", path("doc.pdf"), "-o", path("d-##.png"), "--hold", "2f", "--duration", "3f"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(count("d"), 3 * 2 + 2 * 3);
    // Each cycle is 2 + 3 = 5 frames, so the pages are first seen in frames 1, 6 and 11. No --dpi
    // was given, so popplerPage's default applies.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(frame("d", k * 5 + 1) == popplerPage("doc.pdf", k + 1)) << "page " << k + 1;

    // A range of pages, at another resolution, after an image.
    o = run({"turn", pages[0], path("doc.pdf") + "[2-3]", "-o", path("e-##.png"), "--hold", "1f", "--duration", "2f",
             "--dpi", "72"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The image and the two chosen pages make three pages: three holds of 1 and two turns of 2, 7
    // frames in all. Frames 4 and 7 are the PDF's pages 2 and 3 at rest, cropped because the image
    // comes first and sets the size.
    EXPECT_EQ(count("e"), 3 + 2 * 2);
    EXPECT_TRUE(frame("e", 4) == compose::crop(popplerPage("doc.pdf", 2, 72), 0, 0, 96, 72));
    EXPECT_TRUE(frame("e", 7) == compose::crop(popplerPage("doc.pdf", 3, 72), 0, 0, 96, 72));
}

// A page turned by its /Rotate, fitted into --size as it shows, as pdftoppm draws it.
TEST_F(BookCommandTest, APdfPageTurnedByItsRotationIsFittedAsItShows)
{
    // A page twice as tall as it is wide.
    writeImage(path("tall.png"), texturedPage(1, 48, 96));
    makePdf("tall.pdf", {path("tall.png")});
    const auto pages = writePages(2);
    const struct Case {
        int rotation;
        int width, height; // --size
        int x, y, w, h;    // where the page lies in the frame
    } cases[] = {
        {90, 300, 300, 0, 75, 300, 150},
        {270, 300, 300, 0, 75, 300, 150},
        {180, 300, 300, 75, 0, 150, 300},
        {90, 400, 100, 100, 0, 200, 100},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.rotation) + " at " + std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string pdf = "rot" + std::to_string(c.rotation) + ".pdf";
        ASSERT_TRUE(shell("qpdf --rotate=+" + std::to_string(c.rotation) + ":1 " + shellQuoted(path("tall.pdf")) + " " +
                          shellQuoted(path(pdf))))
            << slurp(dir / "shell.out");
        const std::string prefix = "r" + std::to_string(c.rotation) + "-" + std::to_string(c.width);
        const Outcome o = run({"turn", path(pdf), pages[1], "-o", path(prefix + "-##.png"), "--hold", "1f",
                               "--duration", "2f", "--size", std::to_string(c.width) + "x" + std::to_string(c.height)});
        ASSERT_EQ(o.code, 0) << what << ": " << o.err;
        // pdftoppm's own picture of the page turned, its longer side fitted.
        const Image page = popplerPageAs(pdf, 1, "-scale-to " + std::to_string(std::max(c.w, c.h)));
        ASSERT_EQ(page.width, c.w) << what;
        ASSERT_EQ(page.height, c.h) << what;
        EXPECT_TRUE(frame(prefix, 1) == compose::crop(page, -c.x, -c.y, c.width, c.height)) << what;
    }
}

// poppler's tools are children like ffmpeg: one that stalls is stopped as a stall, not taken for
// a sign of a damaged document.
TEST_F(BookCommandTest, APopplerToolThatStallsIsStoppedAsAStall)
{
    makePdf("doc.pdf", writePages(2));
    const struct Case {
        const char* program;
        std::vector<std::string> says;
    } cases[] = {
        {"pdfinfo", {"cannot read '{work}/doc.pdf'", "pdfinfo made no progress for 1 s", "--stall-timeout"}},
        {"pdftoppm",
         {"cannot read page 1 of '{work}/doc.pdf'", "pdftoppm made no progress for 1 s", "--stall-timeout"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(bin());
        fs::create_directories(bin());
        test::writeScript(bin() / c.program, "exec sleep 600");
        const Outcome o = runWithBin({"turn", path("doc.pdf"), "-o", path("s-#.png"), "--stall-timeout", "1"});
        ASSERT_TRUE(o.exited) << c.program << ": the command hung: " << o.err;
        EXPECT_EQ(o.code, 1) << c.program << ": " << o.err;
        for (const std::string& s : test::inWork(c.says, dir / "work"))
            EXPECT_NE(o.err.find(s), std::string::npos) << c.program << ": " << o.err;
        EXPECT_EQ(o.err.find("damaged"), std::string::npos) << c.program << ": " << o.err;
    }
}

// A page's size is known from pdfinfo, turned by its rotation, before pdftoppm draws it: one that
// --max-memory cannot hold is refused with pdftoppm never started on it.
TEST_F(BookCommandTest, APdfPageTooLargeForMaxMemoryIsRefusedBeforePdftoppmDrawsIt)
{
    const auto pages = writePages(2);
    makePdf("small.pdf", {pages[0]});
    ASSERT_TRUE(shell("img2pdf --pagesize A0 " + shellQuoted(pages[0]) + " -o " + shellQuoted(path("a0.pdf")) +
                      " && qpdf --rotate=+90 " + shellQuoted(path("a0.pdf")) + " " +
                      shellQuoted(path("a0-turned.pdf"))))
        << slurp(dir / "shell.out");
    fs::create_directories(bin());
    const std::string log = (dir / "pdftoppm.log").string();
    test::writeScript(bin() / "pdftoppm",
                      "echo \"$@\" >>" + shellQuoted(log) + "\nexec " + shellQuoted(LEAFWRIGHT_PDFTOPPM) + " \"$@\"");
    const struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        // The first page, drawn to learn the book's size; then a later page, once frames are written.
        {{"turn", "{work}/a0.pdf", "{work}/p2.png", "--dpi", "300"}, "reading page 1 of '{work}/a0.pdf' (9934x14044)"},
        {{"turn", "{work}/small.pdf", "{work}/a0.pdf", "--dpi", "300"},
         "reading page 1 of '{work}/a0.pdf' (9934x14044)"},
        {{"turn", "{work}/a0-turned.pdf", "{work}/p2.png", "--dpi", "300"},
         "reading page 1 of '{work}/a0-turned.pdf' (14044x9934)"},
        // Drawn at a resolution to be fitted into --size after.
        {{"turn", "{work}/p1.png", "{work}/a0.pdf", "--dpi", "300", "--size", "96x72"},
         "reading page 1 of '{work}/a0.pdf' (9934x14044)"},
    };
    for (const Case& c : cases) {
        fs::remove(log);
        auto args = test::inWork(c.args, dir / "work");
        args.insert(args.end(), {"-o", path("m-#.png"), "--hold", "1f", "--duration", "2f", "--max-memory", "200M"});
        const Outcome o = runWithBin(args);
        const std::string what = test::argsLine(c.args);
        EXPECT_EQ(o.code, 1) << what << ": " << o.err;
        EXPECT_NE(o.err.find(test::inWork(c.says, dir / "work")), std::string::npos) << what << ": " << o.err;
        EXPECT_NE(o.err.find("more than --max-memory 200 MiB"), std::string::npos) << what << ": " << o.err;
        EXPECT_EQ(slurp(log).find("a0"), std::string::npos) << what << ": pdftoppm drew the page: " << slurp(log);
    }
}

TEST_F(BookCommandTest, FoldersAndPatternsTakeTheirImagesInNaturalOrder)
{
    fs::create_directories(dir / "work" / "album");
    // Written out of order, and named so that plain text order would be 1, 10, 2.
    writeImage(path("album/10.png"), texturedPage(3));
    // The seeds follow the natural order, 1 for 1.png, 2 for 2.png and 3 for 10.png, so page k + 1
    // of the book must show seed k + 1.
    writeImage(path("album/1.png"), texturedPage(1));
    writeImage(path("album/2.png"), texturedPage(2));
    // Has to be passed over when the folder is named; the pattern does not match it anyway. The
    // unnamed stream closes at the end of the statement, so the file is complete before the
    // command runs.
    std::ofstream(path("album/notes.txt")) << "not a page";
    for (const std::string& pages : {path("album"), path("album") + "/*.png"}) {
        // Emptied before each pass, or frames left by the folder's run could satisfy the checks on
        // the pattern's.
        fs::remove_all(dir / "work" / "out");
        fs::create_directories(dir / "work" / "out");
        const Outcome o = run({"turn", pages, "-o", path("out/n-##.png"), "--hold", "1f", "--duration", "2f"});
        ASSERT_EQ(o.code, 0) << pages << ": " << o.err;
        // Holds of 1 and turns of 2 put the pages at frames 1, 4 and 7.
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(frame("out/n", k * 3 + 1) == texturedPage(k + 1)) << pages << ": page " << k + 1;
    }
}

TEST_F(BookCommandTest, AClipPagePlaysItsLengthWithTheTurnsOverItsEnds)
{
    const auto pages = writePages(2);
    // FFV1 is lossless, so the book and the two-input turns below decode the same pixels from the
    // clip and can be compared exactly.
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x72:rate=25 -frames:v 20 -c:v ffv1 "
                      "-pix_fmt bgr0 " +
                      shellQuoted(path("c.mkv"))))
        << slurp(dir / "shell.out");
    const Outcome o =
        run({"turn", pages[0], path("c.mkv"), pages[1], "-o", path("c-##.png"), "--hold", "3f", "--duration", "6f"});
    ASSERT_EQ(o.code, 0) << o.err;
    // 3 held, the clip's 20 with a turn over each end, 3 held.
    EXPECT_EQ(count("c"), 3 + 6 + 20 - 12 + 6 + 3);
    // Each turn as the two-input turn between a still and the clip lays it.
    Outcome two = run({"turn", pages[0], path("c.mkv"), "-o", path("in-##.png"), "--duration", "6f"});
    ASSERT_EQ(two.code, 0) << two.err;
    // The clip starts under the first turn: book frames 4 to 9 show its frames 1 to 6.
    for (int j = 1; j <= 6; ++j)
        EXPECT_TRUE(frame("c", 3 + j) == frame("in", j)) << "into the clip, frame " << j;
    two = run({"turn", path("c.mkv"), pages[1], "-o", path("out-##.png"), "--duration", "6f"});
    ASSERT_EQ(two.code, 0) << two.err;
    // The clip alone fills frames 10 to 17, then turns away in 18 to 23 over its last six frames.
    // In the two-input run the clip starts at frame 1, so the same turn is frames 15 to 20 there.
    for (int j = 1; j <= 6; ++j)
        EXPECT_TRUE(frame("c", 3 + 20 - 6 + j) == frame("out", 14 + j)) << "out of the clip, frame " << j;
}

TEST_F(BookCommandTest, ASoundtrackLastsAsLongAsThePictureCutLoopedOrMixed)
{
    const auto pages = writePages(3);
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=300:sample_rate=44100 -t 0.7 " +
                      shellQuoted(path("music.wav"))))
        << slurp(dir / "shell.out");
    // Longer than any picture made here, so it has to be cut, and silent, so that any tone heard
    // with it must come from the clip.
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=48000:cl=stereo -t 3 " +
                      shellQuoted(path("silence.wav"))))
        << slurp(dir / "shell.out");
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x72:rate=25 -f lavfi -i "
                      "sine=frequency=880:sample_rate=48000 -frames:v 20 -c:v ffv1 -c:a flac -t 0.8 " +
                      shellQuoted(path("c.mkv"))))
        << slurp(dir / "shell.out");
    const std::vector<std::string> book{"turn", pages[0], pages[1], pages[2], "--hold", "10f", "--duration", "10f"};
    // The book's arguments are copied for each call, so the soundtrack options of one movie do not
    // reach the next.
    const auto make = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = book;
        args.insert(args.end(), {"-o", path(out)});
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, 0) << o.err;
    };
    // 50 frames at 25 fps: 2 s, the track 0.7 s.
    make("cut.mp4", {"--audio", path("music.wav")});
    make("looped.mp4", {"--audio", path("music.wav"), "--audio-loop"});
    EXPECT_EQ(videoFrames("cut.mp4"), 50);
    for (const char* movie : {"cut.mp4", "looped.mp4"}) {
        const auto s = sound(movie);
        EXPECT_NEAR(double(s.size()) / 48000, 2.0, 0.04) << movie << ": within a frame of the picture";
        EXPECT_GT(rms(s, 0.1, 0.5), 1000) << movie;
    }
    const auto cut = sound("cut.mp4"), looped = sound("looped.mp4");
    // 1.0 to 1.5 s lies wholly after the 0.7 s track. The same window in the looped movie must be
    // loud.
    EXPECT_LT(rms(cut, 1.0, 1.5), 10) << "the track has ended";
    EXPECT_GT(rms(looped, 1.0, 1.5), 1000) << "the track comes round again";
    EXPECT_LT(rms(looped, 1.95, 2.0), rms(looped, 1.0, 1.5) / 2) << "faded out at the end";

    // A clip's sound: replaced by the soundtrack, or under it.
    const std::vector<std::string> withClip{"turn", pages[0], path("c.mkv"), "--hold", "10f", "--duration", "5f"};
    // Both passes write clip.mp4, and each is decoded before the next pass replaces it.
    for (const bool mix : {false, true}) {
        std::vector<std::string> args = withClip;
        args.insert(args.end(), {"-o", path("clip.mp4"), "--audio", path("silence.wav")});
        if (mix)
            args.push_back("--audio-mix");
        const Outcome o = run(args);
        ASSERT_EQ(o.code, 0) << o.err;
        // The clip's frames 6 to 20 are held from 0.6 s to 1.2 s.
        const auto s = sound("clip.mp4");
        // 10 frames held and the clip's 20, with the turn of 5 lying over the clip's start and
        // adding nothing: 30 frames, 1.2 s.
        EXPECT_NEAR(double(s.size()) / 48000, (10 + 20) / 25.0, 0.04);
        // 0.7 to 1.1 s stays clear of the turn before it and of the last tenth of a second, where
        // a fade could lower the level.
        if (mix)
            EXPECT_GT(rms(s, 0.7, 1.1), 1000) << "the clip's tone under the silence";
        else
            EXPECT_LT(rms(s, 0.7, 1.1), 10) << "the silence instead of the clip's tone";
    }
}

TEST_F(BookCommandTest, AMovieKeepsAlphaOnlyWhereAFrameCanBeTransparent)
{
    const auto pages = writePages(3); // opaque, in files that have an alpha channel
    Image clear = texturedPage(4);
    clear.row<Pixel8>(71)[95].alpha = 254; // one pixel short of opaque, at the last one read
    writeImage(path("clear.png"), clear);
    writeImage(path("small.png"), texturedPage(5, 40, 100));
    for (int k = 1; k <= 2; ++k) {
        const Image page = texturedPage(k);
        writeImage(path("j" + std::to_string(k) + ".jpg"), page); // no alpha channel at all
        writeImage(path("odd" + std::to_string(k) + ".png"), compose::crop(page, 0, 0, 95, 71));
    }
    makePdf("doc.pdf", pages);
    for (const auto& [name, format] : {std::pair{"opaque.mkv", "bgr0"}, std::pair{"clear.mkv", "bgra"}})
        ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x72:rate=25 -frames:v 6 -c:v ffv1 "
                          "-pix_fmt " +
                          std::string(format) + " " + shellQuoted(path(name))))
            << slurp(dir / "shell.out");

    struct Case {
        std::vector<std::string> pages; // in test::kWork
        std::vector<std::string> extra;
        const char* movie;
        const char* stream; // codec, pixel format and WebM's alpha tag, as ffprobe names them
    };
    const Case cases[] = {
        {{"p1.png", "p2.png", "p3.png"}, {}, "b.mkv", "h264,yuv420p"},
        {{"p1.png", "p2.png", "p3.png"}, {}, "b.mov", "h264,yuv420p"},
        {{"p1.png", "p2.png", "p3.png"}, {}, "b.webm", "vp9,yuv420p"},
        {{"j1.jpg", "j2.jpg", "p3.png"}, {}, "b.mkv", "h264,yuv420p"},
        {{"doc.pdf"}, {"--dpi", "96"}, "b.mkv", "h264,yuv420p"},
        {{"p1.png", "opaque.mkv", "p2.png"}, {}, "b.mkv", "h264,yuv420p"},
        // The back of the page shows through onto the page beneath, never onto nothing.
        {{"p1.png", "p2.png", "p3.png"},
         {"--back-opacity", "0", "--paper-color", "#ff000040"},
         "b.mkv",
         "h264,yuv420p"},
        {{"p1.png", "clear.png", "p3.png"}, {}, "b.mkv", "ffv1,bgra"},
        {{"p1.png", "clear.png", "p3.png"}, {}, "b.webm", "vp9,yuv420p,1"}, // alpha beside the picture
        {{"p1.png", "opaque.mkv", "clear.mkv"}, {}, "b.mkv", "ffv1,bgra"},
        {{"p1.png", "small.png", "p3.png"}, {}, "b.mkv", "ffv1,bgra"},
        {{"p1.png", "small.png", "p3.png"}, {"--size", "60x60"}, "b.mkv", "ffv1,bgra"},
        {{"p1.png", "small.png", "p3.png"}, {"--under", "#10203080"}, "b.mkv", "ffv1,bgra"},
        {{"p1.png", "small.png", "clear.png"}, {"--under", "#102030"}, "b.mkv", "h264,yuv420p"},
        {{"p1.png", "p2.png", "p3.png"}, {"--size", "48x36"}, "b.mkv", "h264,yuv420p"},
        // x264 takes no odd sides: FFV1 as before.
        {{"odd1.png", "odd2.png", "odd1.png"}, {}, "b.mkv", "ffv1,bgra"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"turn"};
        for (const std::string& page : c.pages)
            args.push_back(path(page));
        args.insert(args.end(), {"-o", path(c.movie), "--hold", "1f", "--duration", "3f"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(test::argsLine(args));
        fs::remove(path(c.movie));
        const Outcome o = run(args);
        ASSERT_EQ(o.code, 0) << o.err;
        std::string said;
        ASSERT_TRUE(
            shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt:stream_tags=alpha_mode "
                  "-of csv=p=0 " +
                      shellQuoted(path(c.movie)),
                  &said))
            << said;
        EXPECT_EQ(said, std::string(c.stream) + "\n");
    }

    // What the movie's choice stands on: the frames of a book of opaque pages are opaque, however
    // the back of the page is drawn.
    const Outcome o = run({"turn", pages[0], pages[1], pages[2], "-o", path("f-##.png"), "--hold", "1f", "--duration",
                           "3f", "--back-opacity", "0", "--paper-color", "#ff000040"});
    ASSERT_EQ(o.code, 0) << o.err;
    for (int f = 1; f <= count("f"); ++f) {
        const Image im = frame("f", f);
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x)
                ASSERT_EQ(im.row<Pixel8>(y)[x].alpha, 255) << "frame " << f << " at " << x << "," << y;
    }
}

// A book that cannot be made: how it ends and what it says, with nothing written.
struct BadBook {
    std::vector<std::string> args; // files in test::kWork
    // The exit code. In the table, 1 goes with a named file or page that is missing, unreadable or
    // unfit, and 2 with arguments that cannot make a book, among them a folder or pattern that
    // yields no pages.
    int code;
    // Pieces of the message. Each must occur somewhere in it, in any order, and {work} is filled
    // in here as it is in args.
    std::vector<std::string> says;
};

// gtest finds this by argument-dependent lookup, so it must stay in BadBook's namespace. It lets a
// failing case show its command line instead of raw bytes.
void PrintTo(const BadBook& b, std::ostream* os) { *os << test::argsLine(b.args); }

class BadBookTest : public BookCommandTest, public ::testing::WithParamInterface<BadBook> {
protected:
    void SetUp() override
    {
        writePages(2);
        makePdf("doc.pdf", {path("p1.png"), path("p2.png")});
        const std::string whole = slurp(path("doc.pdf"));
        std::ofstream(path("cut.pdf"), std::ios::binary) << whole.substr(0, whole.size() / 2);
        std::ofstream(path("empty.pdf"));
        // Page 2, of its own width, damaged.
        writeImage(path("narrow.png"), texturedPage(3, 80, 72));
        makePdf("two.pdf", {path("p1.png"), path("narrow.png")});
        damageImage("two.pdf", 80, "damaged.pdf");
        ASSERT_TRUE(shell("qpdf --encrypt secret secret 256 -- " + shellQuoted(path("doc.pdf")) + " " +
                          shellQuoted(path("locked.pdf"))))
            << slurp(dir / "shell.out");
        ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x72:rate=25 -frames:v 5 -c:v ffv1 " +
                          shellQuoted(path("short.mkv"))))
            << slurp(dir / "shell.out");
        fs::create_directories(dir / "work" / "nothing");
        for (const auto& e : fs::directory_iterator(dir / "work"))
            inputs.insert(e.path().filename().string());
    }
    std::set<std::string> inputs;
};

TEST_P(BadBookTest, StopsBeforeAnyFrameOnOneLine)
{
    const BadBook& c = GetParam();
    const Outcome o = run(test::inWork(c.args, dir / "work"));
    EXPECT_EQ(o.code, c.code) << o.err;
    EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
    // One newline in all: the error is a single line with no warning or progress before or after
    // it.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    for (const std::string& s : test::inWork(c.says, dir / "work"))
        EXPECT_NE(o.err.find(s), std::string::npos) << o.err;
    // Compares names, not contents, so it finds output or leftover files in the work folder but
    // not a change inside an input.
    std::set<std::string> now;
    for (const auto& e : fs::directory_iterator(dir / "work"))
        now.insert(e.path().filename().string());
    EXPECT_EQ(now, inputs) << "nothing written";
}

const BadBook kBadBooks[] = {
    {{"turn", "{work}/p1.png", "{work}/p2.png", "{work}/missing.png", "-o", "{work}/b.mp4"},
     1,
     {"'{work}/missing.png'"}},
    {{"turn", "{work}/p1.png", "{work}/cut.pdf", "-o", "{work}/b.mp4"}, 1, {"'{work}/cut.pdf'", "damaged"}},
    {{"turn", "{work}/p1.png", "{work}/locked.pdf", "-o", "{work}/b.mp4"}, 1, {"'{work}/locked.pdf'", "encrypted"}},
    // A page poppler cannot draw whole, as the first page or later in the run.
    {{"turn", "{work}/damaged.pdf[2]", "{work}/p1.png", "-o", "{work}/b-#.png"},
     1,
     {"page 2 of '{work}/damaged.pdf'", "damaged", "in flate stream"}},
    {{"turn", "{work}/damaged.pdf", "-o", "{work}/b.mp4", "--size", "96x72"},
     1,
     {"page 2 of '{work}/damaged.pdf'", "damaged", "in flate stream"}},
    {{"turn", "{work}/p1.png", "{work}/empty.pdf", "-o", "{work}/b.mp4"}, 1, {"'{work}/empty.pdf'", "empty"}},
    {{"turn", "{work}/doc.pdf[2-5]", "-o", "{work}/b.mp4"}, 1, {"doc.pdf[2-5]'", "has 2 pages"}},
    {{"turn", "{work}/p1.png", "{work}/short.mkv", "{work}/p2.png", "-o", "{work}/b.mp4", "--duration", "3f"},
     1,
     {"'{work}/short.mkv' has 5 frames", "two turns' 6"}},
    {{"turn", "{work}/doc.pdf[2]", "-o", "{work}/b.mp4"}, 2, {"at least two pages"}},
    {{"turn", "{work}/nothing", "-o", "{work}/b.mp4"}, 2, {"holds no images"}},
    {{"turn", "{work}/*.jpg", "-o", "{work}/b.mp4"}, 2, {"'{work}/*.jpg' matches no file"}},
    {{"turn", "{work}/p1.png", "-o", "{work}/b.mp4", "--hold", "2f"}, 2, {"at least two pages"}},
    {{"turn", "{work}/p1.png", "{work}/p2.png", "-o", "{work}/b.mp4", "--hold", "0f"}, 2, {"--hold"}},
    {{"turn", "{work}/p1.png", "{work}/p2.png", "-o", "{work}/b.mp4", "--hold", "0.01"}, 2, {"--hold", "0 frames"}},
    {{"turn", "{work}/p1.png", "{work}/p2.png", "{work}/p1.png", "-o", "{work}/b.mp4", "--duration", "0f"},
     2,
     {"--duration"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b-#.png", "--frames", "1-4"}, 2, {"--frames"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b.mp4", "--under", "{work}/p1.png"}, 2, {"--under"}},
    {{"turn", "{work}/p1.png", "{work}/p2.png", "-o", "{work}/b.mp4", "--under", "#000000"}, 2, {"--under"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b-#.png", "--audio", "{work}/p1.png"}, 2, {"--audio"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b.mp4", "--audio", "{work}/p1.png"}, 1, {"--audio", "has no sound"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b.gif", "--audio", "{work}/short.mkv"}, 2, {"carries no sound"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b.mp4", "--audio-loop"}, 2, {"--audio-loop"}},
    {{"turn", "{work}/doc.pdf", "-o", "{work}/b.mp4", "--size", "0x10"}, 2, {"--size"}},
};
// Cases are numbered from 0 in table order, so a row put in the middle renumbers the tests after
// it.
INSTANTIATE_TEST_SUITE_P(Cases, BadBookTest, ::testing::ValuesIn(kBadBooks));

} // namespace
} // namespace lw::cli
