// A run split into chunks on a Slurm cluster as scripts/slurm-render.sh submits it: an array job,
// a task a chunk, and the join as a job that waits for every task to end well. The cluster is one
// node on the loopback address that tests/cli/slurm-cluster.sh starts around this program (and
// ends after it); run alone, the program has none and skips.
#include "FarmRuns.h"
#include "RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using test::FarmCase;
using test::Outcome;
using test::shellQuoted;

class SlurmTest : public test::FarmFixture {
protected:
    SlurmTest() : FarmFixture("lw-slurm-run-") {}

    void SetUp() override
    {
        if (std::getenv("SLURM_CONF") == nullptr)
            GTEST_SKIP() << "no cluster: this program runs under tests/cli/slurm-cluster.sh";
        makeInputs();
    }

    // The run submitted in four chunks of one CPU each from the work folder; the job ids the script
    // printed (the array's, then the join's if there is one).
    [[nodiscard]] std::vector<std::string> submit(const std::vector<std::string>& args) const
    {
        std::string line = "cd " + shellQuoted(path("")) + " && LEAFWRIGHT=" + shellQuoted(LEAFWRIGHT_COMMAND) + " " +
                           shellQuoted(LEAFWRIGHT_SLURM_RENDER) + " -n 4 -c 1 --";
        for (const std::string& a : args)
            line += " " + shellQuoted(a);
        std::string said;
        EXPECT_TRUE(shell(line, &said)) << said;
        std::istringstream words(said);
        std::vector<std::string> ids;
        for (std::string id; words >> id;)
            ids.push_back(id);
        if (ids.empty() || ids.size() > 2 || !std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
                return id.find_first_not_of("0123456789") == std::string::npos;
            }))
            ADD_FAILURE() << "slurm-render.sh printed no job ids but: " << said;
        return ids;
    }

    // Each of the job's tasks' states once all have ended (COMPLETED, FAILED, CANCELLED, ...), as
    // scontrol tells them; empty if they have not ended in ten minutes, far beyond these runs even
    // on a busy machine.
    [[nodiscard]] std::vector<std::string> endedStates(const std::string& job) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::string said;
            if (!shell("scontrol show job -o " + shellQuoted(job), &said)) {
                ADD_FAILURE() << "scontrol does not know job " << job << ": " << said;
                return {};
            }
            std::vector<std::string> states;
            bool ended = true;
            std::istringstream lines(said);
            for (std::string task; std::getline(lines, task);) {
                const auto at = task.find("JobState=");
                if (at == std::string::npos)
                    continue;
                const std::string state = task.substr(at + 9, task.find(' ', at) - at - 9);
                ended = ended && state != "PENDING" && state != "RUNNING" && state != "CONFIGURING" &&
                        state != "COMPLETING" && state != "SUSPENDED" && state != "REQUEUED";
                states.push_back(state);
            }
            if (ended && !states.empty())
                return states;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "job " << job << " has not ended in ten minutes";
        return {};
    }

    // What the jobs wrote (slurm-JOB_TASK.out in the work folder), for a failure's message.
    [[nodiscard]] std::string jobLogs() const
    {
        std::string said;
        shell("cd " + shellQuoted(path("")) + " && tail -n 20 slurm-*.out", &said);
        return said;
    }
};

class SlurmRuns : public SlurmTest, public ::testing::WithParamInterface<FarmCase> {};

// The chunks run as the array's tasks and the join after them make the whole run's movie.
TEST_P(SlurmRuns, JoinedChunksAreTheWholeRunsMovie)
{
    expectChunksJoinToTheWholeRun(GetParam(), [&](const std::vector<std::string>& args) {
        const std::vector<std::string> jobs = submit(args);
        if (jobs.size() != 2) {
            ADD_FAILURE() << "expected the array's and the join's job ids, got " << jobs.size();
            return false;
        }
        const std::vector<std::string> join = endedStates(jobs[1]);
        EXPECT_EQ(endedStates(jobs[0]), std::vector<std::string>(4, "COMPLETED")) << jobLogs();
        EXPECT_EQ(join, std::vector<std::string>{"COMPLETED"}) << jobLogs();
        return join == std::vector<std::string>{"COMPLETED"};
    });
}

INSTANTIATE_TEST_SUITE_P(Runs, SlurmRuns, ::testing::ValuesIn(test::farmCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A chunk that fails (its piece's name taken by a folder) leaves the join unrun, cancelled with
// its dependency never met, and nothing written; the join run by hand refuses the pieces too.
TEST_F(SlurmTest, AFailedChunkLeavesTheJoinUnrun)
{
    fs::create_directory(path("joined.part3-of-4.mkv"));
    const std::vector<std::string> args{"render",  "--frames", "1-8", "--downsample", "4",
                                        "--codec", "ffv1",     "-q",  "-o",           path("joined.mkv")};
    const std::vector<std::string> jobs = submit(args);
    ASSERT_EQ(jobs.size(), 2U);
    const std::vector<std::string> tasks = endedStates(jobs[0]);
    ASSERT_EQ(tasks.size(), 4U);
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "COMPLETED"), 3) << jobLogs();
    EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "FAILED"), 1) << jobLogs();
    EXPECT_EQ(endedStates(jobs[1]), std::vector<std::string>{"CANCELLED"}) << jobLogs();
    EXPECT_FALSE(fs::exists(path("joined.mkv")));

    std::vector<std::string> join{"join"};
    for (int k = 1; k <= 4; ++k)
        join.push_back(path("joined.part" + std::to_string(k) + "-of-4.mkv"));
    join.insert(join.end(), {"-o", path("joined.mkv")});
    const Outcome joined = run(join);
    EXPECT_EQ(joined.code, 2) << joined.err;
    EXPECT_NE(joined.err.find("joined.part3-of-4.mkv"), std::string::npos) << joined.err;
    EXPECT_FALSE(fs::exists(path("joined.mkv")));
}

// To image files the tasks write the run's own frames, each under its number: no join is
// submitted, and the frames are the whole run's byte for byte.
TEST_F(SlurmTest, ImageFilesAreTheWholeRunsFrames)
{
    fs::create_directories(path("whole"));
    const std::vector<std::string> run{"render", "--frames", "1-8", "--downsample", "4", "-q", "-o"};
    std::vector<std::string> whole = run;
    whole.push_back(path("whole/f-####.png"));
    const Outcome single = this->run(whole);
    ASSERT_EQ(single.code, 0) << single.err;

    std::vector<std::string> chunked = run;
    chunked.push_back(path("f-####.png"));
    const std::vector<std::string> jobs = submit(chunked);
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(endedStates(jobs[0]), std::vector<std::string>(4, "COMPLETED")) << jobLogs();
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "f-000" + std::to_string(n) + ".png";
        ASSERT_TRUE(fs::exists(path(name))) << name;
        EXPECT_TRUE(test::slurp(path(name)) == test::slurp(path("whole/" + name))) << name << " differs";
    }
}

} // namespace
} // namespace lw::cli
