// A run split into chunks as a farm runs it: `leafwright plan` prints the chunks' command lines
// and their join, GNU parallel runs the chunks, and the joined movie is the one the whole run
// makes (every frame decoded the same, the same sound); and the join refuses pieces that are
// not one run's, whole and in order, writing nothing.
#include "RunCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;
using test::slurp;

class FarmTest : public test::CommandFixture {
protected:
    FarmTest() : CommandFixture("lw-farm-") {}

    // The fixtures every run below reads: two clips with sound, two stills, a soundtrack.
    void makeInputs() const
    {
        for (const auto& [name, pattern, tone] :
             {std::tuple{"a.mp4", "testsrc", 440}, std::tuple{"b.mp4", "smptebars", 660}})
            ffmpeg("-f lavfi -i " + std::string(pattern) +
                   "=size=64x48:rate=10 -f lavfi -i sine=frequency=" + std::to_string(tone) +
                   ":sample_rate=48000 -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac " + shellQuoted(path(name)));
        // RGB clips, whose frames a turn draws through the effect everywhere, as each chunk draws them.
        for (const auto& [name, pattern, tone] :
             {std::tuple{"c.mkv", "testsrc", 500}, std::tuple{"d.mkv", "rgbtestsrc", 700}})
            ffmpeg("-f lavfi -i " + std::string(pattern) +
                   "=size=64x48:rate=10 -f lavfi -i sine=frequency=" + std::to_string(tone) +
                   ":sample_rate=48000 -t 2 -c:v ffv1 -pix_fmt bgr0 -c:a flac " + shellQuoted(path(name)));
        ffmpeg("-f lavfi -i mandelbrot=size=64x48 -frames:v 1 " + shellQuoted(path("p1.png")));
        ffmpeg("-f lavfi -i rgbtestsrc=size=64x48 -frames:v 1 " + shellQuoted(path("p2.png")));
        ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=48000 -t 5 " + shellQuoted(path("track.wav")));
    }

    // A digest of each decoded frame of the movie's video, and of its decoded sound (empty: none).
    [[nodiscard]] std::vector<std::string> videoDigests(const std::string& movie) const
    {
        std::string said;
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -i " + shellQuoted(path(movie)) +
                              " -map 0:v:0 -fps_mode passthrough -f framemd5 " + shellQuoted(path(movie + ".md5")),
                          &said))
            << said;
        std::vector<std::string> digests;
        std::istringstream lines(slurp(path(movie + ".md5")));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                digests.push_back(line.substr(line.rfind(',') + 1));
        return digests;
    }

    [[nodiscard]] std::string sound(const std::string& movie) const
    {
        const std::string pcm = path(movie + ".pcm");
        std::string said;
        if (!shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(movie)) + " -map 0:a:0 -f s16le " +
                       shellQuoted(pcm),
                   &said))
            return {};
        return slurp(pcm);
    }

    // The plan's lines: the chunks run by GNU parallel, four at once, then the join; true when
    // every line exited with 0.
    bool runPlan(const std::vector<std::string>& runArgs, int chunks) const
    {
        std::vector<std::string> args{"plan", "--chunks", std::to_string(chunks)};
        args.insert(args.end(), runArgs.begin(), runArgs.end());
        const Outcome planned = run(args);
        EXPECT_EQ(planned.code, 0) << planned.err;
        std::ofstream(path("plan.txt")) << planned.out;
        std::string said;
        const bool ok =
            shell("(cd " + shellQuoted(path("")) +
                      " && head -n -1 plan.txt | parallel --halt now,fail=1 -j 4 && tail -n 1 plan.txt | sh)",
                  &said);
        if (!ok)
            ADD_FAILURE() << said;
        return ok;
    }

    void SetUp() override
    {
        std::string said;
        if (!shell("command -v parallel", &said))
            GTEST_SKIP() << "GNU parallel is not installed (apt-get install parallel)";
        makeInputs();
    }
};

struct FarmCase {
    const char* name;
    std::vector<std::string> args; // {work} for the work folder; -o OUT last but for what follows
    const char* output;
    bool lossless; // the joined frames equal the whole run's; otherwise its pieces'
    bool sound;    // the run's movie has sound
};

std::ostream& operator<<(std::ostream& os, const FarmCase& c) { return os << c.name; }

class FarmRuns : public FarmTest, public ::testing::WithParamInterface<FarmCase> {};

// Frame N of a chunk is frame N of the whole run, and the pieces join into its movie, sound and all.
TEST_P(FarmRuns, JoinedChunksAreTheWholeRunsMovie)
{
    const FarmCase& c = GetParam();
    std::vector<std::string> whole = test::inWork(c.args, dir / "work");
    whole.insert(whole.end(), {"-o", path(std::string("whole.") + c.output)});
    const Outcome single = run(whole);
    ASSERT_EQ(single.code, 0) << single.err;

    std::vector<std::string> chunked = test::inWork(c.args, dir / "work");
    chunked.insert(chunked.end(), {"-o", path(std::string("joined.") + c.output)});
    ASSERT_TRUE(runPlan(chunked, 4));

    const std::vector<std::string> joined = videoDigests(std::string("joined.") + c.output);
    ASSERT_FALSE(joined.empty());
    if (c.lossless) {
        EXPECT_EQ(joined, videoDigests(std::string("whole.") + c.output));
    } else {
        // Each piece's own frames, one after the other: nothing encoded again.
        std::vector<std::string> pieces;
        for (int k = 1; k <= 4; ++k) {
            const std::vector<std::string> d =
                videoDigests(std::string("joined.part") + std::to_string(k) + "-of-4." + c.output);
            pieces.insert(pieces.end(), d.begin(), d.end());
        }
        EXPECT_EQ(joined, pieces);
        EXPECT_EQ(joined.size(), videoDigests(std::string("whole.") + c.output).size());
    }
    const std::string wholeSound = sound(std::string("whole.") + c.output);
    const std::string joinedSound = sound(std::string("joined.") + c.output);
    EXPECT_EQ(wholeSound.empty(), !c.sound);
    EXPECT_EQ(joinedSound.size(), wholeSound.size());
    EXPECT_TRUE(joinedSound == wholeSound) << "the joined movie's sound differs from the whole run's";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FarmRuns,
    ::testing::Values(
        FarmCase{"book",
                 {"turn", "{work}/p1.png", "{work}/a.mp4", "{work}/p2.png", "--hold", "3f", "--duration", "6f",
                  "--codec", "ffv1", "-q"},
                 "mkv",
                 true,
                 true},
        FarmCase{"clipTurn",
                 {"turn", "{work}/c.mkv", "{work}/d.mkv", "--duration", "8f", "--codec", "ffv1", "-q"},
                 "mkv",
                 true,
                 true},
        FarmCase{
            "clipTurnLossy", {"turn", "{work}/a.mp4", "{work}/b.mp4", "--duration", "8f", "-q"}, "mp4", false, true},
        FarmCase{"renderWithKeys",
                 {"render", "--frames", "1-20", "--key", "fold-radius@1=10", "--key", "fold-radius@20=80", "--key",
                  "fold-position@1=90%,50%", "--key", "fold-position@20=30%,40%", "--downsample", "4", "--codec",
                  "ffv1", "-q"},
                 "mkv",
                 true,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The pieces of one four-chunk run, each joined wrongly in one way: the join names what is wrong,
// exits with 2 and writes nothing.
struct BadJoin {
    const char* name;
    // Shell lines run in the work folder after the four chunks, then the join's pieces.
    const char* damage;
    std::vector<std::string> pieces;
    const char* said;
};

std::ostream& operator<<(std::ostream& os, const BadJoin& c) { return os << c.name; }

class BadJoins : public FarmTest, public ::testing::WithParamInterface<BadJoin> {};

TEST_P(BadJoins, AreRefusedBeforeAnythingIsWritten)
{
    const BadJoin& c = GetParam();
    const std::vector<std::string> runArgs{"render", "--frames", "1-8", "--downsample", "4", "--codec", "ffv1", "-q"};
    for (const auto& [range, out] : {std::pair{"1-2", "p1.mkv"}, std::pair{"3-4", "p2.mkv"}, std::pair{"5-6", "p3.mkv"},
                                     std::pair{"7-8", "p4.mkv"}}) {
        std::vector<std::string> args = runArgs;
        args.insert(args.end(), {"--chunk", range, "-o", path(out)});
        const Outcome made = run(args);
        ASSERT_EQ(made.code, 0) << made.err;
    }
    std::string said;
    ASSERT_TRUE(shell(std::string("(cd ") + shellQuoted(path("")) + " && " + c.damage + ")", &said)) << said;
    std::vector<std::string> join{"join"};
    for (const std::string& p : c.pieces)
        join.push_back(path(p));
    join.insert(join.end(), {"-o", path("joined.mkv")});
    const Outcome joined = run(join);
    EXPECT_EQ(joined.code, 2) << joined.err;
    EXPECT_NE(joined.err.find(c.said), std::string::npos) << joined.err;
    EXPECT_FALSE(fs::exists(path("joined.mkv")));
}

// The chunk command of the same run ("render --frames 1-8 ..."), written to OUT over RANGE.
#define LW_CHUNK(range, out, extra)                                                                                    \
    LEAFWRIGHT_COMMAND " render --frames 1-8 --downsample 4 --codec ffv1 -q " extra " --chunk " range " -o " out

INSTANTIATE_TEST_SUITE_P(
    Pieces, BadJoins,
    ::testing::Values(
        BadJoin{"missing", "true", {"p1.mkv", "p2.mkv", "p4.mkv"}, "frames 5-6 of the run are missing"},
        BadJoin{"missingEnd", "true", {"p1.mkv", "p2.mkv", "p3.mkv"}, "frames 7-8 of the run are missing"},
        BadJoin{"overlapping", LW_CHUNK("4-6", "q3.mkv", ""), {"p1.mkv", "p2.mkv", "q3.mkv", "p4.mkv"}, "overlap"},
        BadJoin{"otherRun",
                LW_CHUNK("5-6", "q3.mkv", "--fold-radius 90"),
                {"p1.mkv", "p2.mkv", "q3.mkv", "p4.mkv"},
                "are of different runs"},
        BadJoin{"otherContainer",
                LEAFWRIGHT_COMMAND " render --frames 1-8 --downsample 4 --codec ffv1 -q --chunk 5-6 -o q3.mov",
                {"p1.mkv", "p2.mkv", "q3.mov", "p4.mkv"},
                "differ in"},
        BadJoin{"truncated",
                "head -c 3000 p3.mkv > t.mkv && cp p3.mkv.chunk.json t.mkv.chunk.json",
                {"p1.mkv", "p2.mkv", "t.mkv", "p4.mkv"},
                "the piece '"},
        BadJoin{"noRecord", "rm p3.mkv.chunk.json", {"p1.mkv", "p2.mkv", "p3.mkv", "p4.mkv"}, "has no record"},
        // A chunk made again that failed (here, the file size limit cut ffmpeg's writes) leaves its
        // old movie but no record: the join refuses rather than join a piece of another attempt.
        BadJoin{"failedChunk",
                "(ulimit -f 8; " LW_CHUNK("5-6", "p3.mkv", "") " 2>/dev/null; true)",
                {"p1.mkv", "p2.mkv", "p3.mkv", "p4.mkv"},
                "has no record"}),
    [](const auto& info) { return std::string(info.param.name); });

// --chunk outside the run, or not a range: exit 2, before any frame.
TEST_F(FarmTest, BadChunkRangesAreRefused)
{
    for (const auto& [range, said] :
         {std::pair{"0-3", "not a frame range A-B with 1 <= A <= B"}, std::pair{"5-3", "not a frame range"},
          std::pair{"7-9", "past the run's end"}, std::pair{"x", "not a frame range"}}) {
        const Outcome o =
            run({"render", "--frames", "1-8", "--downsample", "4", "--chunk", range, "-o", path("chunk.mkv")});
        EXPECT_EQ(o.code, 2) << range << ": " << o.err;
        EXPECT_NE(o.err.find(said), std::string::npos) << range << ": " << o.err;
        EXPECT_FALSE(fs::exists(path("chunk.mkv"))) << range;
    }
}

} // namespace
} // namespace lw::cli
