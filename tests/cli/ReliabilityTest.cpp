// The command under careless use and planted files: frame ranges at the ends of the frame numbers,
// long ranges, files planted where temporary files go, a report aimed at an image, links that lead
// nowhere.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Image.h"
#include "tests/cli/RecordedContext.h"
#include "values/DefaultPage.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace lw::cli {

using compose::Depth;
using values::defaultPage;

namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::slurp;

// Runs the command as a child process and judges it by its exit, its one-line error on standard
// error and what it leaves on disk. The fixture gives each test a scratch folder whose "work"
// subfolder holds the files under test. A typical test plants files or links there, takes a
// snapshot, runs the command, and then compares the folder with the snapshot or with a list of
// expected names. Refusals go through one shared check, while successful runs are judged by the
// images and the JSON report they wrote. Hooks and limits passed along with a run let a test act
// inside the child before the command starts, or cap its time and address space.
void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class ReliabilityTest : public ::testing::Test {
protected:
    // Clears whatever already lies at the scratch path before making it again, so each test starts
    // with an empty work folder. Files under test live one level below the folder handed to
    // runCommand, so anything lying directly in dir never shows up in snapshot().
    ReliabilityTest()
    {
        dir = test::scratchFolder("lw-reliability-");
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
    }
    ~ReliabilityTest() override
    {
        // The error_code overload keeps a failed deletion from throwing, since an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    Outcome run(const std::vector<std::string>& args, const test::RunLimits& limits = {}) const
    {
        return test::runCommand(args, dir, limits);
    }

    // The name is joined without being normalised, so "sub/../in.png" reaches the command spelled
    // that way. An empty name gives the work folder with a trailing slash, ready for a file name
    // to be appended.
    std::string path(const std::string& name) const { return (dir / "work" / name).string(); }

    /// Every entry of the work folder, hidden ones included, with its contents (a link: where it points).
    std::map<std::string, std::string> snapshot() const
    {
        // Directory iteration has no defined order; the map sorts by name, so two snapshots can be
        // compared directly and lists of expected names must be written in sorted order.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir / "work")) {
            const std::string name = e.path().filename().string();
            // The link test has to come first: is_regular_file() follows links, so a link to a
            // file would otherwise be recorded with its target's contents and a replaced link
            // could go unnoticed.
            if (e.is_symlink())
                out[name] = "-> " + fs::read_symlink(e.path()).string();
            else if (e.is_regular_file())
                out[name] = slurp(e.path());
            else
                out[name] = "(not a file)";
        }
        return out;
    }

    // For checks where the set of files matters but their contents are not known beforehand. The
    // order is the map's: "m-2147483647.png" comes before "m-2147483648.png", although the frames
    // run the other way.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& [name, contents] : snapshot())
            out.push_back(name);
        return out;
    }

    fs::path dir;
};

// Checks that the command ended by itself with a failure code and printed exactly one line,
// starting with its error prefix. The text in says may be just a part of that line, so callers can
// leave out details such as the system's wording. These are EXPECTs, so a caller carries on after
// a mismatch.
void expectRefusal(const Outcome& o, const std::string& says)
{
    EXPECT_TRUE(o.exited) << "ended by a signal";
    EXPECT_NE(o.code, 0);
    // rfind with position 0 can match only at the very start, which makes this a starts-with test.
    EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
}

TEST_F(ReliabilityTest, FrameRangesAtTheEndsOfTheFrameNumbersEnd)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    // The cases cover both ends of a 32-bit int. In "-2147483648--2147483647" the middle dash
    // separates the ends and the others are signs. The number of # signs is a least width:
    // c####.png still becomes c2147483646.png, with no digit cut off. A single frame needs no # at
    // all, as b.png shows.
    const std::vector<Case> cases = {
        {{"render", "page:16x16", "-o", path("b.png"), "--frames", "2147483647"}, {"b.png"}},
        {{"render", "page:16x16", "-o", path("c####.png"), "--frames", "2147483646-2147483647"},
         {"c2147483646.png", "c2147483647.png"}},
        {{"render", "page:16x16", "-o", path("n#.png"), "--frames", "-2147483648"}, {"n-2147483648.png"}},
        {{"render", "page:16x16", "-o", path("m#.png"), "--frames", "-2147483648--2147483647"},
         {"m-2147483647.png", "m-2147483648.png"}},
        {{"turn", "page:16x16", "-o", path("t#.png"), "--frames", "2147483646-2147483647"},
         {"t2147483646.png", "t2147483647.png"}},
    };
    for (const Case& c : cases) {
        // The frame range is at index 5 in each case, so a new case has to keep the same argument
        // order.
        SCOPED_TRACE(c.args[2] + " " + c.args[5]);
        // The folder is emptied for each case because names() is compared with that case's files
        // alone; leftovers from the case before would fail it.
        fs::remove_all(dir / "work");
        fs::create_directories(dir / "work");
        // A range that wraps around never ends: the time-out ends it.
        const Outcome o = run(c.args, {.hangSeconds = 30});
        ASSERT_TRUE(o.exited) << "ended by a signal";
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(names(), c.files);
    }
}

TEST_F(ReliabilityTest, TheReportOfARangeEndingAtTheLargestFrameHasEachFrameOnce)
{
    // The two keys sit on the first and last frame of the range, so the middle frame has to be
    // interpolated between them right up against the largest int.
    const Outcome o = run({"render", "page:16x16", "-o", path("r####.png"), "--frames", "2147483645-2147483647",
                           "--report", path("r.json"), "-v", "--key", "back-opacity@2147483645=20", "--key",
                           "back-opacity@2147483647=60"},
                          {.hangSeconds = 30});
    ASSERT_TRUE(o.exited) << "ended by a signal";
    ASSERT_EQ(o.code, 0) << o.err;
    const auto report = nlohmann::json::parse(slurp(path("r.json")));
    ASSERT_EQ(report["frames"].size(), 3u);
    // The largest value formed is 2147483645 + 2 = 2147483647, which just fits an int; a fourth
    // frame would overflow the test's own arithmetic.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(report["frames"][i]["frame"], 2147483645 + i);
        EXPECT_EQ(report["frames"][i]["time"], 2147483645 + i);
        // With keys of 20 and 60 percent two frames apart, the expected opacities are 0.2, 0.4 and
        // 0.6. recordedContext() copies raw bytes and checks only their number, so the tests must
        // be built with the same RenderContext layout as the command.
        EXPECT_NEAR(test::recordedContext<Pixel8>(report["frames"][i]["renderContext"]).backOpacity, 0.2 + 0.2 * i, 1e-4)
            << "keys at the largest frames";
    }
    // -v speaks on standard error.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(o.err.find("frame " + std::to_string(2147483645 + i) + ":"), std::string::npos) << o.err;
}

TEST_F(ReliabilityTest, ALongRangeStartsAtOnceAndStopsAtTheFirstFrameThatCannotBeWritten)
{
    // A hundred million frame names are not looked at before the first frame: frame 4 goes to the
    // full device and ends the run after three frames, long before such a walk would be done.
    fs::create_symlink("/dev/full", path("long.0004.png"));
    // Opening /dev/full works and only writing to it fails, so the link at frame 4 can be followed
    // and the trouble shows up when that frame is written, not before the run.
    const Outcome o = run({"render", "page:8x8", "-o", path("long.####.png"), "--frames", "1-100000000", "--report",
                           path("long.json")},
                          {.hangSeconds = 30});
    ASSERT_TRUE(o.exited) << "ended by a signal";
    expectRefusal(o, "cannot write '" + path("long.0004.png") + "': No space left on device");
    // The three finished frames stay, long.0004.png is the planted link itself, and long.json is
    // absent because the run failed.
    EXPECT_EQ(names(), (std::vector<std::string>{"long.0001.png", "long.0002.png", "long.0003.png", "long.0004.png"}))
        << "the report's temporary file is gone too";
}

TEST_F(ReliabilityTest, TheReportHoldsNoMemoryPerFrame)
{
#ifdef LW_SANITIZED
    GTEST_SKIP() << "no address-space limit under a sanitizer";
#endif
    // The command needs about 450 MiB of address space on one thread; a report held whole takes
    // about 9 KiB more a frame, which 40000 frames take well past the limit.
    constexpr int kFrames = 40000;
    // By the figures above, 40000 frames at 9 KiB are about 350 MiB, which on top of 450 MiB would
    // pass the 700 MiB allowed. One thread keeps the stacks of further threads out of that sum.
    const Outcome o = run({"render", "page:4x4", "-o", path("m.#.png"), "--frames", "1-" + std::to_string(kFrames),
                           "--threads", "1", "--report", path("m.json")},
                          {.addressSpace = rlim_t(700) << 20});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto report = nlohmann::json::parse(slurp(path("m.json")));
    ASSERT_EQ(report["frames"].size(), std::size_t(kFrames));
    // Frames start at 1, so the last one, 40000, is at index 39999.
    EXPECT_EQ(report["frames"][kFrames - 1]["output"], path("m." + std::to_string(kFrames) + ".png"));
}

TEST_F(ReliabilityTest, AFolderOrABrokenLinkInTheWayOfALaterFrameStopsTheRunBeforeTheFirst)
{
    // Obstacles lie at frames 5, 7 and 9: a link to a missing target, a folder and a link to
    // itself. Each run below starts its range past the obstacle already dealt with, so each kind
    // is met in turn.
    fs::create_directories(path("seq.0007.png"));
    fs::create_symlink("nowhere/missing.png", path("seq.0005.png"));
    fs::create_symlink("seq.0009.png", path("seq.0009.png"));
    const auto before = snapshot();
    Outcome o = run({"render", "page:8x8", "-o", path("seq.####.png"), "--frames", "1-100000000"});
    expectRefusal(o, "cannot write '" + path("seq.0005.png") + "': is a link to 'nowhere/missing.png'");
    // Frames 1 to 4 had nothing in their way, so an unchanged folder proves that the obstacle at
    // frame 5 was found before the first frame was written.
    EXPECT_EQ(snapshot(), before);
    // This removes the link itself, not what it points to, and leaves the folder at frame 7 as the
    // next obstacle.
    fs::remove(path("seq.0005.png"));
    o = run({"render", "page:8x8", "-o", path("seq.####.png"), "--frames", "6-100000000"});
    expectRefusal(o, "cannot write '" + path("seq.0007.png") + "': is a folder");
    o = run({"render", "page:8x8", "-o", path("seq.####.png"), "--frames", "8-9"});
    expectRefusal(o, "cannot write '" + path("seq.0009.png") + "': is a link");
    EXPECT_NE(o.err.find("Too many levels of symbolic links"), std::string::npos) << o.err;
    // Frame 6 in the second run and frame 8 in the third were free to write, yet neither may
    // appear.
    EXPECT_EQ(names(), (std::vector<std::string>{"seq.0007.png", "seq.0009.png"}));
}

TEST_F(ReliabilityTest, AnOutputOrReportThatIsABrokenLinkIsRefusedAndTheLinkKept)
{
    // Link targets are relative and resolve from the work folder. The three fail in different
    // ways: a missing file, a link to itself and a missing folder.
    fs::create_symlink("missing.png", path("dangling.png"));
    fs::create_symlink("loop.png", path("loop.png"));
    fs::create_symlink("nofolder/r.json", path("dangling.json"));
    const auto before = snapshot();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"render", "page:8x8", "-o", path("dangling.png")},
         "cannot write '" + path("dangling.png") + "': is a link to 'missing.png', which cannot be followed"},
        {{"render", "page:8x8", "-o", path("loop.png")}, "cannot write '" + path("loop.png") + "': is a link"},
        {{"render", "page:8x8", "-o", path("out.png"), "--report", path("dangling.json")},
         "cannot write '" + path("dangling.json") + "': is a link to 'nofolder/r.json'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        expectRefusal(run(c.args), c.says);
        // In the last case out.png could have been written, so this also shows that a bad report
        // path stops the run before the image is made.
        EXPECT_EQ(snapshot(), before) << "nothing written, the links as they were";
    }
}

// The names the command used to give its temporary files: the stem, its process id, the extension.
std::string predictableName(const std::string& stem, const std::string& ext)
{
    // The process id is that of whoever calls this, so it has to be called in the child; in the
    // test program it would give a name the command never had.
    return "." + stem + ".leafwright-" + std::to_string(::getpid()) + ext;
}

TEST_F(ReliabilityTest, LinksPlantedAtTemporaryNamesAreNotWrittenThrough)
{
    put(path("victim.txt"), "precious");
    // The trailing slash from path("") lets the hook build full paths by plain concatenation.
    const std::string work = path("");
    // Planted in the child, once its process id is known, just before the command starts.
    const test::RunLimits plant{.inChild = [&] {
        fs::create_symlink("victim.txt", work + predictableName("out", ".png"));
        fs::create_symlink("victim.txt", work + predictableName("r", ".json"));
        put(work + predictableName("out", ".exr"), "planted");
    }};
    // The two passes meet different obstacles at the image's temporary name: a link for .png and
    // an ordinary file for .exr. The report's name is blocked by a link in both.
    for (const std::string ext : {".png", ".exr"}) {
        SCOPED_TRACE(ext);
        const Outcome o =
            run({"render", "page:32x32", "-o", path("out" + ext), "--report", path("r.json"), "--downsample", "2"},
                plant);
        ASSERT_EQ(o.code, 0) << o.err;
        // Had the command opened a planted name for writing, the link would have carried its
        // output into this file.
        EXPECT_EQ(slurp(path("victim.txt")), "precious");
        EXPECT_EQ(readImage(path("out" + ext)).width, 18);
        EXPECT_EQ(nlohmann::json::parse(slurp(path("r.json")))["frames"].size(), 1u);
        // The planted names stay as they were; no other file is left.
        for (const auto& [name, contents] : snapshot()) {
            // A temporary file left behind by the command would also start with a dot, but it
            // would hold neither the planted link nor the planted text.
            if (name[0] == '.') {
                EXPECT_TRUE(contents == "-> victim.txt" || contents == "planted") << name << ": " << contents;
            }
        }
        // Clears the planted names before the next pass, which plants its own under a new process
        // id; should the id come round again, create_symlink would fail on a name already there.
        for (const auto& e : fs::directory_iterator(dir / "work"))
            if (e.path().filename().string()[0] == '.')
                fs::remove(e.path());
    }
}

TEST_F(ReliabilityTest, AReportThatIsAFileTheRunReadsOrWritesIsRefusedBeforeAnythingIsWritten)
{
    writeImage(path("in.png"), defaultPage(Depth::k8, 40, 30));
    writeImage(path("bp.png"), defaultPage(Depth::k8, 40, 30));
    writeImage(path("bg.png"), defaultPage(Depth::k8, 40, 30));
    writeImage(path("next.png"), defaultPage(Depth::k8, 40, 30));
    writeImage(path("f.0003.png"), defaultPage(Depth::k8, 40, 30));
    // A symbolic link can be resolved to its target's path, but a hard link is an equal second
    // name for the same file, so comparing paths cannot reveal it. hard3.json does the same for an
    // output frame that already exists.
    fs::create_symlink("in.png", path("link.json"));
    fs::create_hard_link(path("in.png"), path("hard.json"));
    fs::create_hard_link(path("f.0003.png"), path("hard3.json"));
    // The folder must exist for "sub/../in.png" to lead anywhere.
    fs::create_directories(path("sub"));
    const auto before = snapshot();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string in = path("in.png");
    // Some clashes are with files that exist and some with files the run has yet to create, such
    // as x.png and f.0002.png, which can be matched by name only. A back page counts as read
    // whether it comes from --back-page or from a key.
    const std::vector<Case> cases = {
        {{"render", in, "-o", path("r.png"), "--report", in}, "is the input"},
        {{"render", in, "-o", path("r.png"), "--report", path("sub/../in.png")}, "is the input"},
        {{"render", in, "-o", path("r.png"), "--report", path("link.json")}, "is the input"},
        {{"render", in, "-o", path("r.png"), "--report", path("hard.json")}, "is the input"},
        {{"render", in, "-o", path("x.png"), "--report", path("x.png")}, "is the output"},
        {{"render", in, "-o", path("f.####.png"), "--frames", "1-3", "--report", path("f.0002.png")},
         "is frame 2 of the output"},
        {{"render", in, "-o", path("f.%04d.png"), "--frames", "1-3", "--report", path("./f.0003.png")},
         "is frame 3 of the output"},
        {{"render", in, "-o", path("f.####.png"), "--frames", "1-3", "--report", path("hard3.json")},
         "is frame 3 of the output"},
        {{"render", in, "-o", path("r.png"), "--back-page", path("bp.png"), "--report", path("bp.png")},
         "is the --back-page image"},
        {{"render", in, "-o", path("r.png"), "--key", "back-page@2=" + path("bp.png"), "--report", path("bp.png")},
         "is the --back-page image"},
        {{"render", in, "-o", path("r.png"), "--under", path("bg.png"), "--report", path("bg.png")},
         "is the background (--under)"},
        {{"turn", in, path("next.png"), "-o", path("t.#.png"), "--frames", "1-2", "--report", path("next.png")},
         "is NEXT"},
    };
    for (const Case& c : cases) {
        // The message is expected to quote the report path as it was typed, taken here from the
        // last argument, so --report and its value must end each case.
        SCOPED_TRACE(c.args.back() + ": " + c.says);
        const Outcome o = run(c.args);
        expectRefusal(o, "--report: '" + c.args.back() + "' " + c.says);
        EXPECT_EQ(snapshot(), before) << "nothing is written";
    }
    // A frame outside the range, or another name, is no clash.
    const Outcome o =
        run({"render", in, "-o", path("f.####.png"), "--frames", "1-2", "--report", path("f.0003.png.json")});
    // The range stops at frame 2, and the report's name only begins like that of frame 3, so the
    // run must go through.
    ASSERT_EQ(o.code, 0) << o.err;
}

TEST_F(ReliabilityTest, ThreadsFollowTheCpusTheCommandMayRunOn)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // CPU 0 may be outside the allowed set, for instance in a container, so the lowest allowed CPU
    // is looked up. A running process has at least one, so the loop ends.
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    // In the child: one CPU only, as `taskset -c N` gives.
    const test::RunLimits oneCpu{.inChild = [first] {
        // Affinity set in the child carries over to the command it becomes, while the test program
        // keeps its own CPUs.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }};
    struct Case {
        const char* threads;
        const char* says;
    };
    // With one CPU allowed, 0 leaves the number to the command and 64 is cut down to what is
    // allowed; both must come out as 1.
    const Case cases[] = {
        {"0", "leafwright: 1 render thread\n"},
        {"1", "leafwright: 1 render thread\n"},
        {"64", "leafwright: 1 render thread\n"}, // more than the CPUs would only wait for them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        const Outcome o = run({"render", "page:32x32", "-o", path("t.png"), "--threads", c.threads, "-v"}, oneCpu);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.err.rfind(c.says, 0), 0u) << o.err; // -v speaks on standard error
    }
    // Two threads can only be expected where the test program itself may use two CPUs; this run
    // has no hook, so the child inherits that set.
    if (CPU_COUNT(&allowed) >= 2) {
        const Outcome o = run({"render", "page:32x32", "-o", path("t.png"), "--threads", "2", "-v"});
        EXPECT_EQ(o.err.rfind("leafwright: 2 render threads\n", 0), 0u) << o.err;
    }
}

// A grey PNG of any size written a row at a time: a few hundred bytes on disk, however large.
void writeGreyPng(const std::string& file, int width, int height)
{
    // The file format is chosen from the name's extension. The ASSERTs return from this helper
    // only, so after a failure the calling test still goes on.
    auto out = OIIO::ImageOutput::create(file);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(file, OIIO::ImageSpec(width, height, 1, OIIO::TypeDesc::UINT8)));
    // One row is reused for the whole image, so the 8000 x 8000 file is written from an 8000-byte
    // buffer instead of 64 million bytes.
    const std::vector<unsigned char> row(std::size_t(width), 200);
    for (int y = 0; y < height; ++y)
        ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data()));
    ASSERT_TRUE(out->close());
}

TEST_F(ReliabilityTest, WhatALayerOrAFrameNeedsBeyondTheMemoryAllowedIsRefusedBeforeItIsMade)
{
    writeGreyPng(path("wide.png"), 30000, 1);
    writeGreyPng(path("square.png"), 8000, 8000);
    const auto before = snapshot();
    // A diagonal fold across a 30000 × 1 layer asks for an output of many thousand rows.
    const std::vector<std::string> diagonal = {"--controls", "classic-ui", "--fold-direction", "30",
                                               "--fold-position", "75%,50%"};
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string says;
        // Cases that leave this out run without an address-space limit and rely on --max-memory
        // alone.
        rlim_t addressSpace = RLIM_INFINITY;
    };
    // The expected sizes follow from the pixel count: 18831 x 19352 is about 364 million pixels,
    // which at 4 bytes each is 1.4 GiB and at 16 bytes, for float, 5.4 GiB. The square image's 64
    // million pixels take about 244 MiB at 4 bytes, well over 100M.
    std::vector<Case> cases = {
        {"a small file asking for an output of 18831x19352",
         {"render", path("wide.png"), "-o", path("out.png"), "--max-memory", "64M"},
         "frame 1: a 18831x19352 output at depth 8 needs about 1.4 GiB"},
        {"the same in a sequence, refused at its first frame",
         {"render", path("wide.png"), "-o", path("out.#.png"), "--frames", "5-9", "--max-memory", "64M"},
         "frame 5: a 18831x19352 output at depth 8"},
        {"8000 x 8000 pixels in a small file",
         {"render", path("square.png"), "-o", path("out.png"), "--max-memory", "100M"},
         "reading '" + path("square.png") + "' (8000x8000 at depth 8) needs about"},
        {"as a back page",
         {"render", "page:64x64", "-o", path("out.png"), "--back-page", path("square.png"), "--max-memory", "100M"},
         "--back-page: reading '" + path("square.png") + "' (8000x8000 at depth 8)"},
        {"as the background",
         {"render", "page:64x64", "-o", path("out.png"), "--under", path("square.png"), "--max-memory", "100M"},
         "--under: reading '" + path("square.png") + "'"},
    };
    // Adds the fold options to the cases that read wide.png. The float case is pushed after this
    // loop because it already spells them out and would otherwise get them twice.
    for (Case& c : cases)
        if (c.args[1] == path("wide.png"))
            c.args.insert(c.args.end(), diagonal.begin(), diagonal.end());
#ifndef LW_SANITIZED
    // By default half of what the process may have: under a 4 GiB address space, 2 GiB.
    cases.push_back({"over the default, under an address-space limit",
                     {"render", path("wide.png"), "-o", path("out.exr"), "--depth", "float", "--controls",
                      "classic-ui", "--fold-direction", "30", "--fold-position", "75%,50%"},
                     "frame 1: a 18831x19352 output at depth float needs about 5.4 GiB",
                     rlim_t(4) << 30});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RunLimits limits;
        limits.addressSpace = c.addressSpace;
        const Outcome o = run(c.args, limits);
        expectRefusal(o, c.says);
        // The wording is the same whether the limit was given on the command line or is the
        // default, as in the float case.
        EXPECT_NE(o.err.find("more than --max-memory"), std::string::npos) << o.err;
        EXPECT_EQ(snapshot(), before);
    }
    // Within the limit the same file goes through: the count is not far above what is used.
    const Outcome o = run({"render", path("wide.png"), "-o", path("wide-out.png"), "--max-memory", "64M", "--report",
                           path("wide.json")});
    ASSERT_EQ(o.code, 0) << o.err;
    // The report's frame setup holds the size the command worked out for the frame; the written
    // file's header must agree with it, which ties the planned size to the real output.
    const auto setup = nlohmann::json::parse(slurp(path("wide.json")))["frames"][0]["frameSetup"];
    const ImageHeader written = readHeader(path("wide-out.png"));
    EXPECT_EQ(written.width, setup["width"]);
    EXPECT_EQ(written.height, setup["height"]);
}

} // namespace
} // namespace lw::cli
