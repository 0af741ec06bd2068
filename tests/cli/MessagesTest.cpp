// What the command says when it is used wrongly: the usage line with no subcommand, the flag or
// the -o that was meant, what is wrong with a duration, a colour that is not one; and what it
// writes for a file name that is not UTF-8.
#include "RunCommand.h"

#include "cli/input/ImageFile.h"
#include "compose/Image.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lw::cli::test {
namespace {

namespace fs = std::filesystem;

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("lw-messages-");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
    }
    Outcome run(const std::vector<std::string>& args) { return runCommand(inWork(args, dir), dir); }
    // A clip of ten frames, lossless.
    void makeClip(const std::string& name)
    {
        const std::string line = "ffmpeg -v error -f lavfi -i testsrc2=s=32x24:r=25 -frames:v 10 -c:v ffv1 " +
                                 shellQuoted((dir / name).string()) + " 2>" +
                                 shellQuoted((dir / "ffmpeg.log").string());
        ASSERT_EQ(std::system(line.c_str()), 0) << slurp(dir / "ffmpeg.log");
    }

    fs::path dir;
};

TEST_F(MessagesTest, SaysWhatIsWrongAndWhatWasMeant)
{
    makeClip("a.mkv");
    // A PDF of three pages.
    const std::string png = shellQuoted((dir / "p.png").string());
    const std::string line = "ffmpeg -v error -f lavfi -i testsrc2=s=32x24 -frames:v 1 " + png + " && img2pdf " + png +
                             " " + png + " " + png + " -o " + shellQuoted((dir / "doc.pdf").string()) + " 2>" +
                             shellQuoted((dir / "pdf.log").string());
    ASSERT_EQ(std::system(line.c_str()), 0) << slurp(dir / "pdf.log");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said;    ///< on standard error, each
        std::vector<std::string> notSaid; ///< nor these
    };
    const Case cases[] = {
        // No subcommand: how the command is used.
        {{}, 2, {"A subcommand is required", "Usage: leafwright", "render", "turn", "info"}, {}},
        {{"--verison"}, 2, {"'--verison' is not a flag", "did you mean --version?", "Usage: leafwright"}, {}},
        // The output named without -o.
        {{"turn", "{work}/a.mkv", "{work}/a.mkv", "{work}/out.mp4"},
         2,
         {"--output is required", "did you mean -o {work}/out.mp4?"},
         {}},
        {{"turn", "--frames", "1-2"}, 2, {"--output is required", "-o FILE"}, {"did you mean"}},
        {{"render", "{work}/a.mkv", "{work}/newout.png"},
         2,
         {"--output is required", "did you mean -o {work}/newout.png?"},
         {}},
        // A slip of a key, a flag of the other subcommand, and a flag like none.
        {{"turn", "--fold-radis", "30", "-o", "{work}/t####.png"},
         2,
         {"--fold-radis (did you mean --fold-radius?)"},
         {}},
        {{"render", "--qiet", "--back-opacty=50", "-o", "{work}/r.png"},
         2,
         {"--qiet (did you mean --quiet?)", "--back-opacty=50 (did you mean --back-opacity?)"},
         {}},
        {{"render", "--duration", "1", "-o", "{work}/r.png"}, 2, {"--duration is a flag of leafwright turn"}, {}},
        {{"render", "--xyzzy", "-o", "{work}/r.png"}, 2, {"--xyzzy"}, {"did you mean"}},
        {{"turn", "--fold-position", "10,10", "-o", "{work}/t####.png"},
         2,
         {"--fold-position (a turn keys the fold itself)"},
         {"flag of leafwright render"}},
        // A duration the clips cannot hold, or no run can: said of --duration, with the limit.
        {{"turn", "{work}/a.mkv", "{work}/a.mkv", "-o", "{work}/t.mkv", "--duration", "1e6"},
         1,
         {"--duration: NEXT '{work}/a.mkv' has 10 frames", "at most 10 frames"},
         {"--offset"}},
        {{"turn", "{work}/a.mkv", "page:", "-o", "{work}/t.mkv", "--duration", "1e6"},
         1,
         {"--duration: INPUT '{work}/a.mkv' has 10 frames", "at most 10 frames"},
         {"--offset"}},
        {{"turn", "page:", "#ffffff", "-o", "{work}/t.mkv", "--duration", "1e6"},
         2,
         {"--duration: the turn would be 25000000 frames", "at most 10000000 frames"},
         {"--offset"}},
        // A time too long, or none at all, is said to be so.
        {{"turn", "page:", "page:", "page:", "--hold", "10000000f", "-o", "{work}/t####.png"},
         2,
         {"more than 10000000 frames"},
         {"not seconds"}},
        {{"turn", "page:", "page:", "page:", "--hold", "864000", "-o", "{work}/t####.png"},
         2,
         {"--hold: more than 10000000 frames"},
         {"not seconds"}},
        {{"turn", "page:64x48", "#ffffff", "--offset", "", "-o", "{work}/t####.png"},
         2,
         {"--offset: '' is not seconds (1.5) or frames (36f)"},
         {}},
        // Pages no PDF has, and an embedded page too large: usage, before anything is read.
        {{"turn", "{work}/doc.pdf[0]", "-o", "{work}/t####.png"},
         2,
         {"'{work}/doc.pdf[0]': pages are numbered from 1"},
         {"the PDF has"}},
        {{"turn", "{work}/doc.pdf[3-2]", "-o", "{work}/t####.png"},
         2,
         {"'{work}/doc.pdf[3-2]': the range ends at page 2, before it starts at page 3"},
         {"the PDF has"}},
        {{"render", "page:20000x20000", "-o", "{work}/r.png"}, 2, {"'page:20000x20000'", "1 to 16384 each"}, {}},
        // '#' and hex digits are a colour, never a frame pattern.
        {{"turn", "page:", "#0000", "-o", "{work}/t####.png"}, 2, {"NEXT: '#0000' is not a colour", "#RGB"}, {}},
        {{"render", "--under", "#12345", "-o", "{work}/r.png"}, 2, {"--under: '#12345' is not a colour"}, {}},
        // The back page of NEXT needs a NEXT.
        {{"render", "--back-page", "next", "-o", "{work}/r.png"}, 2, {"--back-page next: only a turn has a NEXT"}, {}},
        {{"turn", "page:", "--back-page", "next", "-o", "{work}/t####.png"}, 2, {"the turn has no NEXT"}, {}},
        {{"turn", "page:", "page:", "page:", "--key", "back-page@3=next", "-o", "{work}/t####.png"},
         2,
         {"--key back-page@3=next: a book's back pages"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(argsLine(c.args));
        const Outcome r = run(c.args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& s : c.said)
            EXPECT_NE(r.err.find(inWork(s, dir)), std::string::npos) << "missing: " << s << "\n" << r.err;
        for (const std::string& s : c.notSaid)
            EXPECT_EQ(r.err.find(inWork(s, dir)), std::string::npos) << "said: " << s << "\n" << r.err;
    }
}

// #RGB is a colour: the turn ends on it.
TEST_F(MessagesTest, ShortHexIsAColour)
{
    const Outcome r = run({"turn", "page:64x48", "#abc", "-o", "{work}/t####.png", "--frames", "1-3", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const compose::Image last = readImage((dir / "t0003.png").string(), compose::Depth::k8);
    const Pixel8 p = last.row<Pixel8>(24)[32];
    EXPECT_EQ((std::vector<int>{p.alpha, p.red, p.green, p.blue}), (std::vector<int>{255, 0xaa, 0xbb, 0xcc}));
}

TEST_F(MessagesTest, HelpSpeaksOfEveryInputAndTheColourRule)
{
    const Outcome top = run({"--help"});
    EXPECT_EQ(top.code, 0);
    EXPECT_EQ(top.out.substr(0, top.out.find('\n')),
              "leafwright: page turns on stills, image sequences, clips and books, through the Leafwright effect");
    const Outcome turn = run({"turn", "--help"});
    EXPECT_EQ(turn.code, 0);
    for (const char* s : {"# and hex digits alone are always a colour", "next: NEXT's own frame"})
        EXPECT_NE(turn.out.find(s), std::string::npos) << s;
    // A colour control's own line names every form a colour takes.
    const Outcome render = run({"render", "--help"});
    const std::size_t at = render.out.find("--paper-color");
    ASSERT_NE(at, std::string::npos) << render.out;
    const std::string paper = render.out.substr(at, render.out.find('\n', at) - at);
    for (const char* form :
         {"#RGB", "#RRGGBB", "#RRGGBBAA", "R,G,B[,A]", "0 to 255", "black", "white", "grey", "transparent"})
        EXPECT_NE(paper.find(form), std::string::npos) << form << " in " << paper;
}

// An output name that is not UTF-8 still gets its report, the bad byte as U+FFFD.
TEST_F(MessagesTest, ReportOfANameThatIsNotUtf8)
{
    const std::string name = "caf\xe9.png"; // Latin-1
    const Outcome r = run({"render", "page:64x48", "-o", "{work}/" + name, "--report", "{work}/r.json", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / name));
    const nlohmann::json report = nlohmann::json::parse(slurp(dir / "r.json"));
    EXPECT_EQ(report["frames"][0]["output"], (dir / "caf\xEF\xBF\xBD.png").string());
}

} // namespace
} // namespace lw::cli::test
