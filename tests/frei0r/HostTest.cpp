// The plug-ins in the real hosts, headless: melt renders the transition from its command line and
// from a project laid out as Kdenlive writes one, ffmpeg lays the filter over a background and
// animates it, and melt reads the plug-ins' metadata. The transition's frames must be the bytes
// `leafwright turn` writes for the same pictures.
#include "tests/frei0r/HostRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lw::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kClipFrames = 12;
constexpr int kTurnFrames = 9;
constexpr int kFrames = 2 * kClipFrames - kTurnFrames;
// The plug-in's radius is a fraction of the frame's height, the command's is in pixels: 0.125 × 180.
constexpr const char* kRadiusFraction = "0.125";
constexpr const char* kRadiusPixels = "22.5";

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("lw-frei0r-");
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Two different opaque pictures at the profile's size, so that no host scales them.
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i testsrc2=s=" + size + " -frames:v 1 -pix_fmt rgb24 " +
                          shellQuoted(dir / "a.png"),
                      dir / "a.log"),
                  0)
            << slurp(dir / "a.log");
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i mandelbrot=s=" + size + " -frames:v 1 -pix_fmt rgb24 " +
                          shellQuoted(dir / "b.png"),
                      dir / "b.log"),
                  0)
            << slurp(dir / "b.log");
        writeMeltProfile(dir / "profile", kWidth, kHeight);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // The turn as the command renders it, frames 1..kTurnFrames into `out`.
    void commandTurn(const fs::path& out, const std::string& options)
    {
        fs::create_directories(out);
        ASSERT_EQ(run(shellQuoted(LEAFWRIGHT_COMMAND) + " turn " + shellQuoted(dir / "a.png") + " " +
                          shellQuoted(dir / "b.png") + " -o " + shellQuoted(out / "f####.png") + " --frames 1-" +
                          std::to_string(kTurnFrames) + " -q --fold-radius " + kRadiusPixels +
                          " --light-direction 270 " + options,
                      out / "command.log"),
                  0)
            << slurp(out / "command.log");
    }

    // melt's own command line, the way the editors' guide gives it: a, then b, the transition with `params`
    // over their overlap, frames into `out`.
    void meltTurn(const fs::path& out, const std::string& params)
    {
        fs::create_directories(out);
        const std::string clip = " out=" + std::to_string(kClipFrames - 1);
        ASSERT_EQ(
            run(meltToPngs("-profile " + shellQuoted(dir / "profile") + " " + shellQuoted(dir / "a.png") + clip + " " +
                               shellQuoted(dir / "b.png") + clip + " -mix " + std::to_string(kTurnFrames) +
                               " -mixer frei0r.leafwright_turn 0='0=0;-1=1' 5=" + kRadiusFraction + " 6=0.75 " + params,
                           out),
                out / "melt.log"),
            0)
            << slurp(out / "melt.log");
    }

    // melt's frames (a, the turn, b) against the pictures and the command's frames of the turn.
    void expectTurnFrames(const fs::path& meltFrames, const fs::path& commandFrames)
    {
        const auto a = pixels(dir / "a.png"), b = pixels(dir / "b.png");
        ASSERT_EQ(a.size(), std::size_t(kWidth) * kHeight * 4);
        ASSERT_NE(a, b);
        ASSERT_FALSE(fs::exists(framePath(meltFrames, kFrames + 1))) << "more frames than the timeline holds";
        const int firstTurn = kClipFrames - kTurnFrames + 1;
        for (int f = 1; f <= kFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const auto got = pixels(framePath(meltFrames, f));
            ASSERT_EQ(got.size(), a.size());
            if (f < firstTurn)
                EXPECT_TRUE(got == a) << "before the turn: not the outgoing picture";
            else if (f >= firstTurn + kTurnFrames)
                EXPECT_TRUE(got == b) << "after the turn: not the incoming picture";
            else
                EXPECT_TRUE(got == pixels(framePath(commandFrames, f - firstTurn + 1))) << "not the command's frame";
        }
        EXPECT_TRUE(pixels(framePath(meltFrames, firstTurn)) == a) << "the turn does not start on the outgoing picture";
        EXPECT_TRUE(pixels(framePath(meltFrames, firstTurn + kTurnFrames - 1)) == b)
            << "the turn does not end on the incoming picture";
    }

    fs::path dir;
};

// melt's own command line, the way the editors' guide gives it, for a few corners and backs; each against
// the command with the same choices.
TEST_F(HostTest, MeltTransitionGivesTheCommandsFrames)
{
    struct Case {
        const char* name;
        std::string meltParams;
        std::string commandOptions;
    };
    const Case cases[] = {
        {"bottom-right", "", ""},
        {"top-left-paper", "1=0 10=1", "--corner top-left --back-page none"},
        // threads=1 as the Kdenlive description fixes it: whole frames, as with threads unset.
        {"top-right-incoming", "1=0.25 10=0.5 8=1 threads=1",
         "--corner top-right --back-page " + shellQuoted(dir / "b.png") + " --back-opacity 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path melt = dir / c.name, command = dir / (std::string(c.name) + "-command");
        meltTurn(melt, c.meltParams);
        commandTurn(command, c.commandOptions);
        expectTurnFrames(melt, command);
    }
}

// The free fold keyed from 0 to 1 in melt sweeps its line across the frame: the turn starts on the
// outgoing picture, ends on the incoming one, and every frame between is a page of its own.
TEST_F(HostTest, MeltFreeFoldTransitionTurnsFromTheOutgoingToTheIncomingPicture)
{
    const fs::path melt = dir / "free-fold";
    meltTurn(melt, "1=1 2=0.6");
    const auto a = pixels(dir / "a.png"), b = pixels(dir / "b.png");
    const int firstTurn = kClipFrames - kTurnFrames + 1;
    EXPECT_TRUE(pixels(framePath(melt, firstTurn)) == a) << "the turn does not start on the outgoing picture";
    EXPECT_TRUE(pixels(framePath(melt, firstTurn + kTurnFrames - 1)) == b)
        << "the turn does not end on the incoming picture";
    std::vector<std::vector<unsigned char>> seen = {a, b};
    for (int f = firstTurn + 1; f < firstTurn + kTurnFrames - 1; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        auto frame = pixels(framePath(melt, f));
        ASSERT_EQ(frame.size(), a.size());
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), frame) == seen.end()) << "the same as an earlier frame";
        seen.push_back(std::move(frame));
    }
}

// The project file in the tests, laid out as Kdenlive writes a composition: the same frames.
TEST_F(HostTest, KdenliveStyleProjectGivesTheSameFrames)
{
    fs::copy_file(LEAFWRIGHT_TURN_PROJECT, dir / "turn-project.mlt");
    const fs::path melt = dir / "project", command = dir / "command";
    fs::create_directories(melt);
    ASSERT_EQ(run("cd " + shellQuoted(dir) + " && " + meltToPngs("turn-project.mlt", melt), melt / "melt.log"), 0)
        << slurp(melt / "melt.log");
    commandTurn(command, "");
    expectTurnFrames(melt, command);
}

// The filter as MLT applies it to a clip (as Shotcut does): the curl with its transparency kept is
// the command's turn with nothing beneath, at the same progress, but for no colour where it is clear.
TEST_F(HostTest, MeltFilterGivesTheCommandsCurl)
{
    const fs::path melt = dir / "melt", command = dir / "command";
    fs::create_directories(melt);
    fs::create_directories(command);
    ASSERT_EQ(run(meltToPngs("-profile " + shellQuoted(dir / "profile") + " " + shellQuoted(dir / "a.png") +
                                 " out=0 -attach frei0r.leafwright_curl 0=0.5 5=" + kRadiusFraction + " 6=0.75",
                             melt, "pix_fmt=rgba"),
                  melt / "melt.log"),
              0)
        << slurp(melt / "melt.log");
    // Frame 3 of 5 is progress 0.5.
    ASSERT_EQ(run(shellQuoted(LEAFWRIGHT_COMMAND) + " turn " + shellQuoted(dir / "a.png") + " -o " +
                      shellQuoted(command / "f####.png") + " --frames 1-5 -q --fold-radius " + kRadiusPixels +
                      " --light-direction 270",
                  command / "command.log"),
              0)
        << slurp(command / "command.log");
    const auto curl = pixels(framePath(melt, 1));
    ASSERT_EQ(curl.size(), std::size_t(kWidth) * kHeight * 4);
    // The command keeps the colour of a pixel it leaves fully transparent; the plug-in writes 0 there.
    auto want = pixels(framePath(command, 3));
    ASSERT_EQ(want.size(), curl.size());
    for (std::size_t i = 0; i < want.size(); i += 4)
        if (want[i + 3] == 0)
            std::fill_n(want.begin() + long(i), 4, 0);
    EXPECT_TRUE(curl == want) << "not the command's frame";
    int transparent = 0;
    for (std::size_t i = 3; i < curl.size(); i += 4)
        transparent += curl[i] == 0;
    EXPECT_GT(transparent, kWidth * kHeight / 10) << "the turned-away part is not transparent";
}

// ffmpeg takes one-input plug-ins only: the filter over a background, its progress animated by
// sendcmd from 0 at the first frame to 1 at the tenth (the interval's end is not sent, hence / 0.9).
// The curl starts as the picture itself, uncovers more of the background at every frame and ends
// on the background alone.
TEST_F(HostTest, FfmpegFilterOverABackgroundMovesWithAnAnimatedParameter)
{
    const fs::path out = dir / "ffmpeg";
    fs::create_directories(out);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    ASSERT_EQ(run("ffmpeg -v error -f lavfi -i color=c=0x39424e:s=" + size + " -frames:v 1 -pix_fmt rgb24 " +
                      shellQuoted(dir / "bg.png"),
                  dir / "bg.log"),
              0);
    constexpr int kSteps = 9; // frames at 10 fps after the first
    ASSERT_EQ(run("ffmpeg -v error -loop 1 -framerate 10 -i " + shellQuoted(dir / "bg.png") +
                      " -loop 1 -framerate 10 -i " + shellQuoted(dir / "a.png") +
                      " -filter_complex \"[1]format=rgba,sendcmd=c='0-1 [expr] frei0r@curl filter_params TI/0.9',"
                      "frei0r@curl=filter_name=leafwright_curl:filter_params=0|0.75|0.83|0.583333|0.5|0.1[t];"
                      "[0][t]overlay=format=rgb,format=rgb24\" -frames:v " +
                      std::to_string(kSteps + 1) + " " + shellQuoted(out / "f%02d.png"),
                  out / "ffmpeg.log"),
              0)
        << slurp(out / "ffmpeg.log");

    const auto a = pixels(dir / "a.png"), bg = pixels(dir / "bg.png");
    auto uncovered = [&](const std::vector<unsigned char>& frame) {
        int n = 0;
        for (std::size_t i = 0; i + 4 <= frame.size(); i += 4)
            n += std::equal(frame.begin() + long(i), frame.begin() + long(i) + 4, bg.begin() + long(i)) &&
                 !std::equal(a.begin() + long(i), a.begin() + long(i) + 4, bg.begin() + long(i));
        return n;
    };
    EXPECT_TRUE(pixels(framePath(out, 1, 2)) == a) << "progress 0 is not the picture itself";
    int previous = 0;
    for (int f = 2; f <= kSteps; ++f) {
        const int n = uncovered(pixels(framePath(out, f, 2)));
        EXPECT_GT(n, previous) << "frame " << f << " uncovers no more of the background";
        previous = n;
    }
    EXPECT_TRUE(pixels(framePath(out, kSteps + 1, 2)) == bg) << "progress 1 leaves some of the picture";
}

// What melt shows of each plug-in: its name, author, kind, explanation and every parameter with its
// type and explanation.
TEST_F(HostTest, MeltShowsThePluginsMetadata)
{
    struct Case {
        const char* query;
        const char* title;
        const char* type;
        const char* phrase; ///< from the plug-in's explanation
    };
    const Case cases[] = {
        {"transition=frei0r.leafwright_turn", "leafwright_turn", "transition", "uncovers the second"},
        {"filter=frei0r.leafwright_curl", "leafwright_curl", "filter", "transparent where it has turned away"},
    };
    const char* params[] = {"progress",        "corner",      "fold direction", "fold x",      "fold y",   "radius",
                            "light direction", "render mode", "back opacity",   "paper color", "back page"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const fs::path log = dir / (std::string(c.title) + ".yml");
        ASSERT_EQ(run(melt() + " -query \"" + std::string(c.query) + "\"", log), 0);
        const std::string yaml = slurp(log);
        EXPECT_NE(yaml.find("title: " + std::string(c.title)), std::string::npos) << yaml;
        EXPECT_NE(yaml.find("creator: Leafwright"), std::string::npos);
        EXPECT_NE(yaml.find("type: " + std::string(c.type)), std::string::npos);
        EXPECT_NE(yaml.find(c.phrase), std::string::npos);
        std::size_t at = yaml.find("parameters:");
        ASSERT_NE(at, std::string::npos);
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE(params[i]);
            at = yaml.find("identifier: " + std::to_string(i) + "\n", at);
            ASSERT_NE(at, std::string::npos);
            const std::size_t end = yaml.find("identifier:", at + 1);
            const std::string entry = yaml.substr(at, end == std::string::npos ? std::string::npos : end - at);
            EXPECT_NE(entry.find("title: " + std::string(params[i]) + "\n"), std::string::npos) << entry;
            EXPECT_NE(entry.find(i == 9 ? "type: color" : "type: float"), std::string::npos) << entry;
            EXPECT_NE(entry.find("description: "), std::string::npos) << entry;
        }
    }
}

} // namespace
} // namespace lw::test
