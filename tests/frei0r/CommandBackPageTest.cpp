// `leafwright turn a b --back-page next` between two clips against the frei0r transition whose
// back page is the incoming picture: for the same two frames, progress and settings, the same bytes.
#include "frei0r/Parameters.h"
#include "tests/frei0r/HostRun.h"
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lw::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kClipFrames = 10;
constexpr int kTurnFrames = 6;

// Every frame of a file, decoded by ffmpeg to RGBA8888 as the plug-in takes it.
std::vector<Frame> framesOf(const fs::path& file)
{
    const std::vector<unsigned char> bytes = pixels(file);
    const std::size_t frameBytes = std::size_t(kWidth) * kHeight * 4;
    std::vector<Frame> frames(bytes.size() / frameBytes, Frame(std::size_t(kWidth) * kHeight));
    for (std::size_t i = 0; i < frames.size(); ++i)
        std::memcpy(frames[i].data(), bytes.data() + i * frameBytes, frameBytes);
    return frames;
}

TEST(CommandBackPageTest, BackPageNextIsTheTransitionsIncomingPicture)
{
    const fs::path dir = fs::temp_directory_path() / ("lw-back-next-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    // Two moving clips, lossless: every frame differs from the one before, so a frame of NEXT
    // off by one shows on the back.
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    for (const auto& [name, source] : {std::pair{"a.mkv", "testsrc2"}, std::pair{"b.mkv", "mandelbrot"}})
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i " + std::string(source) + "=s=" + size + ":r=25 -frames:v " +
                          std::to_string(kClipFrames) + " -c:v ffv1 -pix_fmt bgr0 " + shellQuoted(dir / name),
                      dir / "ffmpeg.log"),
                  0)
            << slurp(dir / "ffmpeg.log");
    // Radius 0.25 of the height, light at 270 degrees, half opacity, an orange paper.
    ASSERT_EQ(run(shellQuoted(LEAFWRIGHT_COMMAND) + " turn " + shellQuoted(dir / "a.mkv") + " " +
                      shellQuoted(dir / "b.mkv") + " -o " + shellQuoted(dir / "out" / "f####.png") + " --duration " +
                      std::to_string(kTurnFrames) +
                      "f -q --fold-radius 16 --light-direction 270 --back-opacity 50 --paper-color 255,128,0 "
                      "--back-page next",
                  dir / "command.log"),
              0)
        << slurp(dir / "command.log");

    const std::vector<Frame> a = framesOf(dir / "a.mkv"), b = framesOf(dir / "b.mkv");
    ASSERT_EQ(a.size(), std::size_t(kClipFrames));
    ASSERT_EQ(b.size(), std::size_t(kClipFrames));
    Frei0rPlugin plugin(LEAFWRIGHT_TURN_PLUGIN);
    Frei0rInstance turn(plugin, kWidth, kHeight);
    turn.set(frei0r::kCornerParam, 0.75);
    turn.set(frei0r::kRadiusParam, 0.25);
    turn.set(frei0r::kLightDirectionParam, 0.75);
    turn.set(frei0r::kRenderModeParam, 0.0);
    turn.set(frei0r::kBackOpacityParam, 0.5);
    turn.setColor(frei0r::kPaperColorParam, 1.0f, 0.5f, 0.0f);
    // The turn takes INPUT's last frames; NEXT's first frame lies under its first.
    const int firstTurn = kClipFrames - kTurnFrames + 1;
    for (int k = 0; k < kTurnFrames; ++k) {
        const int f = firstTurn + k;
        SCOPED_TRACE("output frame " + std::to_string(f));
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.png", f);
        const std::vector<Frame> got = framesOf(dir / "out" / name);
        ASSERT_EQ(got.size(), 1u);
        const Frame& outgoing = a[std::size_t(f - 1)];
        const Frame& incoming = b[std::size_t(k)];
        turn.set(frei0r::kProgressParam, double(k) / (kTurnFrames - 1));
        turn.set(frei0r::kBackPageParam, 0.5);
        EXPECT_TRUE(got[0] == turn.mix(outgoing, &incoming)) << "not the transition's frame";
        // Mid-turn the back shows: the outgoing picture on it makes another frame.
        if (k == kTurnFrames / 2) {
            turn.set(frei0r::kBackPageParam, 0.0);
            EXPECT_FALSE(got[0] == turn.mix(outgoing, &incoming)) << "the back page does not show";
        }
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}

} // namespace
} // namespace lw::test
