// A run split into chunks as a farm runs it: `leafwright plan` prints the chunks' command lines
// and their join, GNU parallel runs the chunks, and the joined movie is the one the whole run
// makes (every frame decoded the same, the same sound); and the join refuses pieces that are
// not one run's, whole and in order, writing nothing.
#include "FarmRuns.h"
#include "RunCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;

class FarmTest : public test::FarmFixture {
protected:
    FarmTest() : FarmFixture("lw-farm-") {}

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

using test::FarmCase;

class FarmRuns : public FarmTest, public ::testing::WithParamInterface<FarmCase> {};

// Frame N of a chunk is frame N of the whole run, and the pieces join into its movie, sound and all.
TEST_P(FarmRuns, JoinedChunksAreTheWholeRunsMovie)
{
    expectChunksJoinToTheWholeRun(GetParam(), [&](const std::vector<std::string>& args) { return runPlan(args, 4); });
}

// The plan as JSON is the text plan: every frame in one chunk, in order, each chunk's command the
// run's words with its piece and range and without the soundtrack, which goes to the join; run
// from those argument lists, the chunks and the join make the movie the text plan's lines make.
TEST_P(FarmRuns, JsonPlanMakesTheTextPlansMovie)
{
    const FarmCase& c = GetParam();
    const std::string ext = c.output;
    std::vector<std::string> text = test::inWork(c.args, dir / "work");
    text.insert(text.end(), {"-o", path("text." + ext)});
    ASSERT_TRUE(runPlan(text, 4));

    // The run's words but the soundtrack's, which the join takes.
    std::vector<std::string> runWords, soundWords;
    const std::vector<std::string> args = test::inWork(c.args, dir / "work");
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--audio") {
            soundWords.insert(soundWords.end(), {args[i], args[i + 1]});
            ++i;
        } else if (args[i] == "--audio-loop" || args[i] == "--audio-mix") {
            soundWords.push_back(args[i]);
        } else {
            runWords.push_back(args[i]);
        }
    }
    std::vector<std::string> planArgs{"plan", "--chunks", "4", "--json"};
    planArgs.insert(planArgs.end(), args.begin(), args.end());
    planArgs.insert(planArgs.end(), {"-o", path("json." + ext)});
    const Outcome planned = run(planArgs);
    ASSERT_EQ(planned.code, 0) << planned.err;
    const nlohmann::json plan = nlohmann::json::parse(planned.out);
    ASSERT_EQ(plan.at("chunks").size(), 4U) << planned.out;

    std::vector<std::string> expectedJoin{LEAFWRIGHT_COMMAND, "join"};
    std::string lines;
    int64_t next = 1;
    for (int k = 1; k <= 4; ++k) {
        const nlohmann::json& chunk = plan["chunks"][k - 1];
        const auto first = chunk.at("first").get<int64_t>(), last = chunk.at("last").get<int64_t>();
        EXPECT_EQ(first, next) << "chunk " << k;
        EXPECT_LE(first, last) << "chunk " << k;
        next = last + 1;
        const std::string piece = path("json.part" + std::to_string(k) + "-of-4." + ext);
        EXPECT_EQ(chunk.at("output").get<std::string>(), piece);
        std::vector<std::string> expected{LEAFWRIGHT_COMMAND};
        expected.insert(expected.end(), runWords.begin(), runWords.end());
        expected.insert(expected.end(), {"-o", piece, "--chunk", std::to_string(first) + "-" + std::to_string(last)});
        const auto command = chunk.at("command").get<std::vector<std::string>>();
        EXPECT_EQ(command, expected) << "chunk " << k;
        std::string line;
        for (const std::string& word : command)
            line += (line.empty() ? "" : " ") + shellQuoted(word);
        lines += line + "\n";
        expectedJoin.push_back(piece);
    }
    EXPECT_EQ(next - 1, plan.at("frames").get<int64_t>());
    expectedJoin.insert(expectedJoin.end(), {"-o", path("json." + ext)});
    expectedJoin.insert(expectedJoin.end(), soundWords.begin(), soundWords.end());
    const auto join = plan.at("join").get<std::vector<std::string>>();
    EXPECT_EQ(join, expectedJoin);

    std::ofstream(path("json-chunks.txt")) << lines;
    std::string said;
    ASSERT_TRUE(shell("(cd " + shellQuoted(path("")) + " && parallel --halt now,fail=1 -j 4 < json-chunks.txt)", &said))
        << said;
    const Outcome joined = run(std::vector<std::string>(join.begin() + 1, join.end()));
    ASSERT_EQ(joined.code, 0) << joined.err;
    EXPECT_EQ(videoDigests("json." + ext), videoDigests("text." + ext));
    EXPECT_TRUE(sound("json." + ext) == sound("text." + ext)) << "the JSON plan's sound differs from the text plan's";
}

// To image files the chunks write the run's own frames: the plan has no join.
TEST_F(FarmTest, JsonPlanOfImageFilesHasNoJoin)
{
    const Outcome planned =
        run({"plan", "--chunks", "2", "--json", "render", "--frames", "1-4", "-o", path("f-####.png")});
    ASSERT_EQ(planned.code, 0) << planned.err;
    const nlohmann::json plan = nlohmann::json::parse(planned.out);
    EXPECT_TRUE(plan.at("join").is_null()) << planned.out;
    ASSERT_EQ(plan.at("chunks").size(), 2U);
    for (const nlohmann::json& chunk : plan["chunks"])
        EXPECT_EQ(chunk.at("output").get<std::string>(), path("f-####.png"));
}

INSTANTIATE_TEST_SUITE_P(Runs, FarmRuns, ::testing::ValuesIn(test::farmCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The pieces of one four-chunk run, each joined wrongly in one way: the join names what is wrong,
// exits with 2 (1 for a soundtrack it cannot read) and writes nothing.
struct BadJoin {
    const char* name;
    // Shell lines run in the work folder after the four chunks, then the join's pieces.
    const char* damage;
    std::vector<std::string> pieces;
    const char* said;
    std::vector<std::string> flags = {}; // the join's own, after the pieces ({work} for the work folder)
    int code = 2;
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
    const std::vector<std::string> flags = test::inWork(c.flags, dir / "work");
    join.insert(join.end(), flags.begin(), flags.end());
    join.insert(join.end(), {"-o", path("joined.mkv")});
    const Outcome joined = run(join);
    EXPECT_EQ(joined.code, c.code) << joined.err;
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
                "has no record"},
        // A soundtrack the join cannot take: none there, one without sound (a piece: chunks carry
        // none), a loop of no soundtrack.
        BadJoin{"soundtrackMissing",
                "true",
                {"p1.mkv", "p2.mkv", "p3.mkv", "p4.mkv"},
                "--audio: cannot read",
                {"--audio", "{work}/none.wav"},
                1},
        BadJoin{"soundtrackSilent",
                "true",
                {"p1.mkv", "p2.mkv", "p3.mkv", "p4.mkv"},
                "has no sound",
                {"--audio", "{work}/p2.mkv"},
                1},
        BadJoin{"loopWithoutSoundtrack",
                "true",
                {"p1.mkv", "p2.mkv", "p3.mkv", "p4.mkv"},
                "--audio-loop and --audio-mix go with --audio",
                {"--audio-loop"}}),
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
