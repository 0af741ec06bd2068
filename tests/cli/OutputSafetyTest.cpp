// Outputs that must not destroy what the run needs or hold it for ever: a frame of an image
// pattern, or a movie, that is a file the run reads (by name, through a link, or as a hard link),
// refused before anything is written; a frame that is a pipe nobody drains, given up after
// --stall-timeout.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Image.h"
#include "values/DefaultPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;
using compose::Depth;
using test::Outcome;
using test::shellQuoted;
using test::slurp;

class OutputSafetyTest : public test::CommandFixture {
protected:
    OutputSafetyTest() : CommandFixture("lw-output-safety-") {}

    void page(const std::string& name) const
    {
        fs::create_directories(fs::path(path(name)).parent_path());
        writeImage(path(name), values::defaultPage(Depth::k8, 40, 30));
    }

    /// Every file under the work folder, hidden ones too, with its contents (a link: where it points).
    [[nodiscard]] std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir / "work")) {
            const std::string name = fs::relative(e.path(), dir / "work").string();
            if (e.is_symlink())
                out[name] = "-> " + fs::read_symlink(e.path()).string();
            else if (e.is_regular_file())
                out[name] = slurp(e.path());
        }
        return out;
    }
};

TEST_F(OutputSafetyTest, AnOutputFrameThatIsAFileTheRunReadsIsRefusedBeforeAnythingIsWritten)
{
    for (const char* name :
         {"ow/pg1.png", "ow/pg2.png", "ow/pg3.png", "ow/pg4.png", "ow/pg5.png", "sq/s-1.png", "sq/s-2.png",
          "sq/s-3.png", "ow2/x1.png", "ow2/x2.png", "x1.png", "bg.png", "bp.png", "f1/in.png", "in.png"})
        page(name);
    ASSERT_TRUE(shell("img2pdf " + shellQuoted(path("x1.png")) + " " + shellQuoted(path("bg.png")) + " -o " +
                      shellQuoted(path("doc.pdf"))))
        << slurp(dir / "shell.out");
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=300:sample_rate=44100 -t 1 " +
                      shellQuoted(path("snd.mp4")) + " && ffmpeg -nostdin -v error -f lavfi -i " +
                      "testsrc2=size=40x30:rate=25 -frames:v 4 -c:v ffv1 " + shellQuoted(path("a.mkv"))))
        << slurp(dir / "shell.out");
    // Frames that are read files under other names: hard links and a link, one far into the range.
    fs::create_hard_link(path("bg.png"), path("big-99999999.png"));
    fs::create_symlink("bp.png", path("l-3.png"));
    fs::create_hard_link(path("doc.pdf"), path("p-4.png"));
    fs::create_hard_link(path("a.mkv"), path("c-2.png"));
    fs::create_hard_link(path("in.png"), path("n-3.png"));
    const auto before = snapshot();

    struct Case {
        std::vector<std::string> args;
        std::string refused; ///< the frame's file
        std::string is;      ///< what it is to the run
    };
    const std::string w = test::kWork;
    const Case cases[] = {
        {{"turn", w + "/ow/", "-o", w + "/ow/pg#.png", "--hold", "2f", "--duration", "3f"}, "ow/pg1.png", "a page"},
        {{"render", w + "/sq/s-#.png", "-o", w + "/sq/s-#.png", "--frames", "1-3"},
         "sq/s-1.png",
         "frame 1 of the input"},
        {{"render", w + "/sq/s-#.png", "-o", w + "/sq/s-%d.png", "--frames", "2-3"},
         "sq/s-2.png",
         "frame 2 of the input"},
        {{"turn", w + "/ow2/x1.png", w + "/ow2/x2.png", "-o", w + "/ow2/x#.png", "--frames", "1-2"},
         "ow2/x1.png",
         "the input"},
        {{"turn", w + "/x1.png", w + "/ow2/x2.png", "-o", w + "/ow2/x#.png", "--frames", "1-2"}, "ow2/x2.png", "NEXT"},
        {{"render", w + "/x1.png", "-o", w + "/x1.png"}, "x1.png", "the input"},
        {{"turn", "page:40x30", "#204060", "--frames", "1-5", "--audio", w + "/snd.mp4", "-o", w + "/snd.mp4"},
         "snd.mp4",
         "the soundtrack (--audio)"},
        {{"render", "page:40x30", "--under", w + "/bg.png", "-o", w + "/big-#.png", "--frames", "1-100000000"},
         "big-99999999.png",
         "the background (--under)"},
        {{"render", "page:40x30", "--back-page", w + "/bp.png", "-o", w + "/l-#.png", "--frames", "1-3"},
         "l-3.png",
         "the --back-page image"},
        {{"turn", w + "/doc.pdf", "-o", w + "/p-#.png"}, "p-4.png", "a page's PDF"},
        {{"render", w + "/a.mkv", "-o", w + "/c-#.png", "--frames", "1-3"}, "c-2.png", "the input"},
        // A pattern in the folder part: the frames' names.
        {{"render", w + "/f1/in.png", "-o", w + "/f#/in.png", "--frames", "1-2"}, "f1/in.png", "the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::argsLine(c.args));
        const Outcome o = run(test::inWork(c.args, dir / "work"));
        EXPECT_EQ(o.code, 1) << o.err;
        EXPECT_EQ(o.err, "leafwright: error: cannot write '" + path(c.refused) + "': it is " + c.is +
                             ", which the run reads\n");
        EXPECT_TRUE(snapshot() == before) << "nothing is written";
    }
    // A frame outside the range is no clash: the run writes its frames and leaves the input whole.
    const Outcome o = run({"render", path("in.png"), "-o", path("n-#.png"), "--frames", "1-2"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(fs::exists(path("n-2.png")));
    EXPECT_EQ(slurp(path("in.png")), before.at("in.png"));
    EXPECT_EQ(slurp(path("n-3.png")), before.at("in.png"));
}

TEST_F(OutputSafetyTest, AFramePipeNobodyDrainsEndsTheRunAfterTheStallTimeout)
{
    const std::string fifo = path("f1.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A frame far larger than a pipe holds.
    const std::vector<std::string> args = {"render", "page:1200x900",   "-o", path("f#.png"), "--frames",
                                           "1-2",    "--stall-timeout", "1"};
    const test::RunLimits limits{.hangSeconds = 60};
    struct Case {
        const char* what;
        bool opened; ///< a reader has the pipe open, and reads nothing
        std::string says;
    };
    const Case cases[] = {
        {"no reader", false, "nothing opened the pipe to read for 1 s (--stall-timeout)"},
        {"a reader that reads nothing", true, "the pipe's reader took nothing for 1 s (--stall-timeout)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int reader = c.opened ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const Outcome o = test::runCommand(args, dir, limits);
        if (reader >= 0)
            ::close(reader);
        ASSERT_TRUE(o.exited) << "the run hung";
        EXPECT_EQ(o.code, 1) << o.err;
        EXPECT_EQ(o.err, "leafwright: error: cannot write '" + fifo + "': " + c.says + "\n");
        EXPECT_FALSE(fs::exists(path("f2.png")));
    }
    // A reader that drains it gets the whole frame, and the run goes on; given all the time it needs.
    std::vector<std::string> patient = args;
    patient.back() = "0";
    std::string got;
    std::thread drain([&] { got = slurp(fifo); });
    const Outcome o = test::runCommand(patient, dir, limits);
    drain.join();
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(got.substr(1, 3), "PNG");
    EXPECT_EQ(got.size(), fs::file_size(path("f2.png")));
}

} // namespace
} // namespace lw::cli
