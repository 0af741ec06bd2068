// The plug-ins as the editors use them, headless: a project as Kdenlive 22.12 wrote it, with the
// page turn dropped between two clips and nothing keyed by hand, and the render job Shotcut 22.12
// wrote for the curl filter, both rendered by melt; and the filter in GStreamer with its fold point
// off the picture, a value GStreamer takes only because every number runs from 0 to 1.
#include "tests/frei0r/HostRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lw::test {
namespace {

namespace fs = std::filesystem;
using Pixels = std::vector<unsigned char>;

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Pixels of `frame` that are `b`'s and not `a`'s: how much of the incoming picture is uncovered.
int uncovered(const Pixels& frame, const Pixels& a, const Pixels& b)
{
    int n = 0;
    for (std::size_t i = 0; i + 4 <= frame.size(); i += 4)
        n += std::equal(frame.begin() + long(i), frame.begin() + long(i) + 4, b.begin() + long(i)) &&
             !std::equal(a.begin() + long(i), a.begin() + long(i) + 4, b.begin() + long(i));
    return n;
}

class EditorHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("lw-editors-");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // The two stills the editors were tried with, made the same way: 640 × 360, a test card and a fractal.
    void makeStills(const std::string& size)
    {
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i testsrc2=s=" + size + " -frames:v 1 " + shellQuoted(dir / "a.png"),
                      dir / "a.log"),
                  0);
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i mandelbrot=s=" + size + " -frames:v 1 " + shellQuoted(dir / "b.png"),
                      dir / "b.log"),
                  0);
    }

    fs::path dir;
};

// Kdenlive 22.12 wrote this project: a.png on V1 from 0 to 5 s, b.png on V2 from 3 s, the page turn
// dropped onto their overlap (frames 75 to 124 at 25 fps) and saved untouched. Rendered by melt
// (real_time=-1: no frame dropped), the composition starts on the outgoing picture, uncovers more of
// the incoming one at every frame, ends on it, and each frame is the command's turn at the same
// progress with the description's defaults (radius 0.08 × 360 pixels, light from 300 degrees).
TEST_F(EditorHostTest, KdenliveProjectTurnsTheDroppedComposition)
{
    makeStills("640x360");
    const std::string project = slurp(LEAFWRIGHT_FIXTURES "/kdenlive-22.12-turn.kdenlive");
    ASSERT_NE(project.find("root=\"/tmp/editors-kd/media\""), std::string::npos);
    // Only the project's folder changes: Kdenlive writes it absolute.
    std::ofstream(dir / "turn.kdenlive") << replaced(project, "root=\"/tmp/editors-kd/media\"",
                                                     "root=\"" + dir.string() + "\"");

    // The render starts at the project's start: melt's in= on a project shifts its tracks apart.
    constexpr int kFirst = 0, kCheckFrom = 70, kTurnFirst = 75, kTurnLast = 124, kLast = 129;
    const fs::path melt = dir / "melt", command = dir / "command";
    fs::create_directories(melt);
    fs::create_directories(command);
    ASSERT_EQ(
        run(meltToPngs(shellQuoted(dir / "turn.kdenlive") + " out=" + std::to_string(kLast), melt), dir / "melt.log"),
        0)
        << slurp(dir / "melt.log");
    constexpr int kTurnFrames = kTurnLast - kTurnFirst + 1;
    ASSERT_EQ(run(shellQuoted(LEAFWRIGHT_COMMAND) + " turn " + shellQuoted(dir / "a.png") + " " +
                      shellQuoted(dir / "b.png") + " -o " + shellQuoted(command / "f####.png") + " --frames 1-" +
                      std::to_string(kTurnFrames) + " -q --fold-radius 28.8 --light-direction 300",
                  dir / "command.log"),
              0)
        << slurp(dir / "command.log");

    const Pixels a = pixels(dir / "a.png"), b = pixels(dir / "b.png");
    ASSERT_EQ(a.size(), 640u * 360 * 4);
    ASSERT_FALSE(fs::exists(framePath(melt, kLast - kFirst + 2))) << "more frames than asked for";
    int previous = -1;
    for (int f = kCheckFrom; f <= kLast; ++f) {
        SCOPED_TRACE("timeline frame " + std::to_string(f));
        const Pixels got = pixels(framePath(melt, f - kFirst + 1));
        ASSERT_EQ(got.size(), a.size());
        if (f <= kTurnFirst) {
            EXPECT_TRUE(got == a) << "not the outgoing picture";
        } else if (f >= kTurnLast) {
            EXPECT_TRUE(got == b) << "not the incoming picture";
        } else {
            const int n = uncovered(got, a, b);
            EXPECT_GT(n, previous) << "uncovers no more of the incoming picture";
            previous = n;
        }
        if (f >= kTurnFirst && f <= kTurnLast) {
            EXPECT_TRUE(got == pixels(framePath(command, f - kTurnFirst + 1))) << "not the command's frame";
        }
    }
    EXPECT_GT(previous, 0) << "the page never turned";
}

// Kdenlive 22.12 wrote these projects: a.png from 0 to 5 s and b.png from 2 s, each order of the
// two tracks, the page turn dropped onto their overlap (frames 50 to 124 at 25 fps) and saved with
// its switches as the user left them. a.png turns away to b.png whichever track it is on, once
// "Upper track's clip turns away" is ticked for a.png on the upper track; Reverse turns the page
// back over the same frames. Before the composition the upper clip shows (a.png either way: the
// lower one has not started, or lies beneath), after it b.png alone.
TEST_F(EditorHostTest, KdenliveProjectsTurnTheOutgoingClipWhicheverTrackItIsOn)
{
    struct Case {
        const char* fixture;
        bool aFirst; // the composition starts on a.png and ends on b.png; reversed, the other way
    };
    const Case cases[] = {
        {"kdenlive-22.12-turn-lower-first.kdenlive", true},
        {"kdenlive-22.12-turn-upper-first.kdenlive", true},
        {"kdenlive-22.12-turn-upper-reversed.kdenlive", false},
    };
    makeStills("640x360");
    const Pixels a = pixels(dir / "a.png"), b = pixels(dir / "b.png");
    ASSERT_EQ(a.size(), 640u * 360 * 4);
    constexpr int kTurnFirst = 50, kTurnLast = 124, kLast = 129;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string project = slurp(std::string(LEAFWRIGHT_FIXTURES "/") + c.fixture);
        ASSERT_NE(project.find("root=\"/tmp/kdmedia\""), std::string::npos);
        const fs::path out = dir / c.fixture;
        fs::create_directories(out);
        std::ofstream(out / "turn.kdenlive")
            << replaced(project, "root=\"/tmp/kdmedia\"", "root=\"" + dir.string() + "\"");
        ASSERT_EQ(run(meltToPngs(shellQuoted(out / "turn.kdenlive") + " out=" + std::to_string(kLast), out),
                      out / "melt.log"),
                  0)
            << slurp(out / "melt.log");

        const Pixels& from = c.aFirst ? a : b;
        const Pixels& to = c.aFirst ? b : a;
        int previous = -1;
        for (int f = kTurnFirst - 5; f <= kLast; ++f) {
            SCOPED_TRACE("timeline frame " + std::to_string(f));
            const Pixels got = pixels(framePath(out, f + 1));
            ASSERT_EQ(got.size(), a.size());
            if (f < kTurnFirst) {
                EXPECT_TRUE(got == a) << "not the upper clip before the composition";
            } else if (f == kTurnFirst) {
                EXPECT_TRUE(got == from) << "the composition does not start on the clip that turns";
            } else if (f < kTurnLast) {
                const int n = uncovered(got, from, to);
                EXPECT_GT(n, previous) << "uncovers no more of the clip beneath";
                previous = n;
            } else if (f == kTurnLast) {
                EXPECT_TRUE(got == to) << "the composition does not end on the uncovered clip";
            } else {
                EXPECT_TRUE(got == b) << "not b.png after the composition";
            }
        }
        EXPECT_GT(previous, 0) << "the page never turned";
    }
}

// Shotcut 22.12 wrote this render job for a.png with the curl applied and its progress set to 40 %.
// melt renders it (only the picture's path changes) to the curl: the page has lifted from the bottom
// right corner, where the frame is transparent (black over Shotcut's black), and the top left is
// still the picture; with progress 0 the same job is the picture itself.
TEST_F(EditorHostTest, ShotcutJobRendersTheCurl)
{
    makeStills("640x360");
    const std::string job = slurp(LEAFWRIGHT_FIXTURES "/shotcut-22.12-curl.mlt");
    ASSERT_NE(job.find("<property name=\"0\">0.4</property>"), std::string::npos);
    const std::string mine = replaced(job, "/tmp/editors-kd/media/a.png", (dir / "a.png").string());
    std::ofstream(dir / "curl.mlt") << mine;
    std::ofstream(dir / "flat.mlt") << replaced(mine, "<property name=\"0\">0.4</property>",
                                                "<property name=\"0\">0</property>");

    auto render = [&](const char* name) {
        const fs::path out = dir / name;
        fs::create_directories(out);
        EXPECT_EQ(run(meltToPngs(shellQuoted(dir / (std::string(name) + ".mlt")) + " out=1", out), out / "melt.log"), 0)
            << slurp(out / "melt.log");
        return pixels(framePath(out, 1));
    };
    const Pixels curl = render("curl"), flat = render("flat");
    constexpr int kW = 1920, kH = 1080; // Shotcut's project profile
    ASSERT_EQ(curl.size(), std::size_t(kW) * kH * 4);
    ASSERT_EQ(flat.size(), curl.size());
    auto at = [&](const Pixels& p, int x, int y) { return &p[(std::size_t(y) * kW + x) * 4]; };
    auto black = [](const unsigned char* px) { return px[0] < 8 && px[1] < 8 && px[2] < 8; };
    EXPECT_TRUE(black(at(curl, kW - 10, kH - 10))) << "the corner has not turned away";
    EXPECT_FALSE(black(at(flat, kW - 10, kH - 10))) << "the flat picture is black in its corner";
    EXPECT_TRUE(std::equal(at(curl, 0, 0), at(curl, 0, 0) + 4 * kW / 4, at(flat, 0, 0)))
        << "the top left is not the picture";
    EXPECT_TRUE(curl != flat);
}

// Projects Shotcut 22.12 saved with the curl on a.png, 100 frames at 25 fps, keyframed through its
// controls: every animatable parameter by its own keyframe button (keys at frames 0 and 50 or 99),
// and progress by Animate Out (frames 78 to 99) then turned into keyframes by the progress button's
// "converted to advanced keyframes" prompt. melt renders each project whole (its picture where the
// project names it, media/a.png beside it); a frame where every parameter sits on a key, or holds
// past one, is the curl with those values given as constants, and the frames between the keys move
// with every frame.
struct KeyframedProject {
    const char* name;
    const char* fixture;
    const char* keyframed; // a property the project must keep keyframed
    struct Held {
        int frame;
        const char* values; // "INDEX=VALUE …"
    };
    std::vector<Held> held;
    int movesFrom, movesTo; // each frame of these differs from the one before
};

// The case's name in the test's name, rather than its bytes.
void PrintTo(const KeyframedProject& c, std::ostream* out) { *out << c.name; }

class ShotcutKeyframesTest : public EditorHostTest, public ::testing::WithParamInterface<KeyframedProject> {};

TEST_P(ShotcutKeyframesTest, RendersTheKeyframedCurl)
{
    const KeyframedProject& c = GetParam();
    makeStills("640x360");
    fs::create_directories(dir / "media");
    fs::copy_file(dir / "a.png", dir / "media" / "a.png");
    const std::string project = slurp(std::string(LEAFWRIGHT_FIXTURES "/") + c.fixture);
    ASSERT_NE(project.find(c.keyframed), std::string::npos) << "the fixture lost its keyframes";
    std::ofstream(dir / "keyed.mlt") << project;

    constexpr int kFrames = 100;
    const fs::path keyed = dir / "keyed";
    fs::create_directories(keyed);
    ASSERT_EQ(run(meltToPngs(shellQuoted(dir / "keyed.mlt"), keyed), dir / "keyed.log"), 0) << slurp(dir / "keyed.log");
    ASSERT_TRUE(fs::exists(framePath(keyed, kFrames)) && !fs::exists(framePath(keyed, kFrames + 1)))
        << "not the project's 100 frames";
    auto frame = [&](int f) { return pixels(framePath(keyed, f + 1)); };

    for (std::size_t h = 0; h < c.held.size(); ++h) {
        SCOPED_TRACE("frame " + std::to_string(c.held[h].frame) + ": " + c.held[h].values);
        std::string still = project;
        std::istringstream values(c.held[h].values);
        for (std::string v; values >> v;) {
            const std::string index = v.substr(0, v.find('='));
            const std::regex property("<property name=\"" + index + "\">[^<]*</property>");
            ASSERT_TRUE(std::regex_search(still, property));
            still = std::regex_replace(
                still, property, "<property name=\"" + index + "\">" + v.substr(index.size() + 1) + "</property>");
        }
        const std::string name = "held" + std::to_string(h);
        std::ofstream(dir / (name + ".mlt")) << still;
        fs::create_directories(dir / name);
        ASSERT_EQ(run(meltToPngs(shellQuoted(dir / (name + ".mlt")) + " out=0", dir / name), dir / (name + ".log")), 0)
            << slurp(dir / (name + ".log"));
        const Pixels want = pixels(framePath(dir / name, 1));
        ASSERT_EQ(want.size(), 1920u * 1080 * 4);
        EXPECT_TRUE(frame(c.held[h].frame) == want) << "not the curl with the keys' values";
    }

    Pixels previous = frame(c.movesFrom - 1);
    for (int f = c.movesFrom; f <= c.movesTo; ++f) {
        const Pixels got = frame(f);
        EXPECT_TRUE(got != previous) << "frame " << f << " is the one before it";
        previous = got;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EditorHostTest, ShotcutKeyframesTest,
    ::testing::Values(KeyframedProject{"EveryParameter",
                                       "shotcut-22.12-keyframes.mlt",
                                       "00:00:00.000=0;00:00:02.000=0.6",
                                       {{0, "0=0 2=0.833333 3=0.583333 4=0.5 5=0.08 6=0.833333 8=0.85"},
                                        {99, "0=0.6 2=0.75 3=0.533333 4=0.466667 5=0.2 6=0.555556 8=0.5"}},
                                       1,
                                       99},
                      KeyframedProject{"AnimateOutConverted",
                                       "shotcut-22.12-animate-out.mlt",
                                       "00:00:03.120=0;00:00:03.960=1",
                                       {{0, "0=0"}, {78, "0=0"}, {99, "0=1"}},
                                       79,
                                       99}),
    [](const ::testing::TestParamInfo<KeyframedProject>& info) { return std::string(info.param.name); });

// GStreamer's frei0r bridge refuses any number outside 0 to 1. The fold point y = 0.2 stands for
// -0.4 of the frame's height, above the picture: GStreamer takes it, and its frame is melt's for
// the same values, a curl neither the picture itself nor gone, and not the one a point on the
// picture gives.
TEST_F(EditorHostTest, GStreamerTakesAFoldPointOffThePicture)
{
    makeStills("320x180");
    auto gst = [&](const std::string& properties, const char* name) {
        EXPECT_EQ(
            run("gst-launch-1.0 -q filesrc location=" + shellQuoted(dir / "a.png") +
                    " ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! frei0r-filter-leafwright-curl " + properties +
                    " ! videoconvert ! video/x-raw,format=RGBA ! pngenc ! filesink location=" + shellQuoted(dir / name),
                dir / (std::string(name) + ".log")),
            0)
            << slurp(dir / (std::string(name) + ".log"));
        return pixels(dir / name);
    };
    const Pixels off = gst("corner=1 fold-x=0.5 fold-y=0.2 fold-direction=0.375", "off.png");
    const Pixels on = gst("corner=1 fold-x=0.5 fold-y=0.4 fold-direction=0.375", "on.png");

    writeMeltProfile(dir / "profile", 320, 180);
    ASSERT_EQ(run(meltToPngs("-profile " + shellQuoted(dir / "profile") + " " + shellQuoted(dir / "a.png") +
                                 " out=0 -attach frei0r.leafwright_curl 1=1 3=0.5 4=0.2 2=0.375",
                             dir, "pix_fmt=rgba"),
                  dir / "melt.log"),
              0)
        << slurp(dir / "melt.log");

    const Pixels a = pixels(dir / "a.png");
    ASSERT_EQ(off.size(), 320u * 180 * 4);
    EXPECT_TRUE(off == pixels(framePath(dir, 1))) << "not melt's frame for the same values";
    int transparent = 0, kept = 0;
    for (std::size_t i = 0; i < off.size(); i += 4) {
        transparent += off[i + 3] == 0;
        kept += std::equal(off.begin() + long(i), off.begin() + long(i) + 4, a.begin() + long(i));
    }
    EXPECT_GT(transparent, 0) << "nothing turned away";
    EXPECT_GT(kept, int(off.size() / 4 / 2)) << "the page is mostly gone";
    EXPECT_TRUE(off != on) << "the fold point did not move the curl";
}

} // namespace
} // namespace lw::test
