// scripts/melt-run.sh, which every melt run of the tests goes through, against a stand-in melt that
// plays one part per try: what MLT 7.12's avformat consumer does when its thread starts before the
// consumer is marked running (exit 0 with no frame written; or no frame and one thread left, for
// ever), and what melt does otherwise. Only the first two are run again, eight tries in all; any
// other ending is melt's own, and a run past its time bound is stopped with all it started.
#include "tests/frei0r/HostRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Try N plays line N of plays.txt beside it:
//   frames  writes two frames of the consumer's target and exits 0
//   none    exits 0 having written nothing
//   lone    writes nothing and waits, one thread, for ever
//   busy    works on one thread for 5 to 6 s (as melt loading a project), then writes two frames
//   fail    says why on standard error and exits 3
//   stuck   writes two frames, then waits for ever with a child of its own (its pid in child.pid)
// It looks its own commands up on the PATH it is given in STAND_IN_PATH, when that is set (and is
// started by its bash itself, which env would look up on the PATH it was given).
constexpr const char* kStandIn = R"sh(#!/bin/bash
PATH=${STAND_IN_PATH:-$PATH}
here=$(dirname "$0")
n=$(( $(cat "$here/tries" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$here/tries"
part=$(sed -n "${n}p" "$here/plays.txt")
previous="" target=""
for a in "$@"; do
  [ "$previous" = -consumer ] && target=${a#avformat:}
  previous=$a
done
frames() { for f in 1 2; do printf frame >"$(printf "$target" "$f")"; done; }
case $part in
frames) frames ;;
none) ;;
lone) exec sleep 600 ;;
busy) end=$((SECONDS + 6)); while ((SECONDS < end)); do :; done; frames ;;
fail) echo "stand-in melt: cannot read the project" >&2; exit 3 ;;
stuck) frames; sleep 600 & echo $! >"$here/child.pid"; wait ;;
esac
)sh";

struct Case {
    const char* name;
    std::vector<const char*> plays; // one per try
    int status;                     // melt-run's exit status
    bool frames;                    // frames of the target are there afterwards
    const char* said;               // in what melt-run printed
    // melt-run's other children take about half a second to find their program on PATH, so melt
    // ends while they are still shells: as a busy machine can leave a child that has just started.
    bool slowPath = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MeltRunTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        dir = scratchFolder("lw-melt-run-");
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "tmp");
        std::ofstream(dir / "bin" / "melt") << kStandIn;
        fs::permissions(dir / "bin" / "melt", fs::perms::owner_all);
        std::ofstream plays(dir / "bin" / "plays.txt");
        for (const char* p : GetParam().plays)
            plays << p << '\n';
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
    }

    fs::path dir;
};

TEST_P(MeltRunTest, RunsAgainOnlyAfterTheStartUpRace)
{
    const Case& c = GetParam();
    // A folder of PATH that takes milliseconds to find nothing in: links, each through hundreds of
    // folders to the next, the last to nothing.
    std::string slow;
    if (c.slowPath) {
        const fs::path links = dir / "slow";
        fs::create_directories(links / "x");
        std::string round;
        for (int i = 0; i < 800; ++i)
            round += "x/../";
        for (int i = 1; i < 40; ++i) // the system follows 40 links at most in one name
            fs::create_symlink(round + (i < 39 ? "s" + std::to_string(i + 1) : "none"),
                               links / ("s" + std::to_string(i)));
        for (int i = 0; i < 250; ++i)
            slow += (links / "s1").string() + ":";
    }
    // Short bounds keep the test quick; each is still far beyond what a stand-in's try takes.
    // Its own TMPDIR shows that melt-run's scratch folder is gone afterwards.
    const std::string line = "STAND_IN_PATH=\"$PATH\" PATH=" + shellQuoted(dir / "bin") + ":" + slow +
                             "\"$PATH\" TMPDIR=" + shellQuoted(dir / "tmp") +
                             " LEAFWRIGHT_MELT_STALL=3 LEAFWRIGHT_MELT_TIMEOUT=10 " +
                             meltToPngs("color:red out=1", dir / "out");
    const int rc = run(line, dir / "melt-run.log");
    const std::string said = slurp(dir / "melt-run.log");
    ASSERT_TRUE(WIFEXITED(rc)) << said;
    EXPECT_EQ(WEXITSTATUS(rc), c.status) << said;
    EXPECT_EQ(fs::exists(framePath(dir / "out", 1)), c.frames) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "melt-run left its scratch folder";
    const std::string child = slurp(dir / "bin" / "child.pid");
    if (!child.empty()) {
        EXPECT_TRUE(ended(pid_t(std::stoi(child)))) << "melt's child outlived the run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plays, MeltRunTest,
    ::testing::Values(
        Case{"NoFrameThenFrames", {"none", "frames"}, 0, true, "exited 0 with no frame written"},
        Case{"LoneThreadThenFrames", {"lone", "frames"}, 0, true, "one thread left"},
        Case{"TwoRacesThenFrames", {"lone", "none", "frames"}, 0, true, "(try 2 of"},
        // A child of melt-run sent a signal before it has become its program runs melt-run's
        // traps: the folder of the try's files must not go with it.
        Case{"NoFrameThenFramesWhileAChildStarts", {"none", "frames"}, 0, true, "(try 1 of", true},
        Case{"EightRacesEndIt",
             {"none", "lone", "none", "none", "none", "none", "none", "none", "frames"},
             1,
             false,
             "no frame in 8 tries"},
        // Not stopped: a second try would play nothing and write no frame.
        Case{"OneBusyThreadIsNotTheRace", {"busy"}, 0, true, ""},
        Case{"FailureIsNotRunAgain", {"fail", "frames"}, 3, false, "stand-in melt: cannot read the project"},
        Case{"StuckAfterAFrameIsStoppedNotRunAgain", {"stuck", "frames"}, 124, true, "did not finish in 10 s"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace lw::test
