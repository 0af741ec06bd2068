// melt itself, headless, rendering the plug-ins the ways that once went wrong: with MLT slicing a
// frame over several threads that call one instance at once, and with outputs that drop alpha,
// which show whatever colour the fully transparent pixels hold.
#include "tests/frei0r/HostRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

class MeltRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("lw-melt-");
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        for (const auto& [name, source] : {std::pair{"a.png", "testsrc2"}, {"b.png", "mandelbrot"}})
            ASSERT_EQ(run("ffmpeg -v error -f lavfi -i " + std::string(source) + "=s=" + size +
                              " -frames:v 1 -pix_fmt rgb24 " + shellQuoted(dir / name),
                          dir / "ffmpeg.log"),
                      0)
                << slurp(dir / "ffmpeg.log");
        writeMeltProfile(dir / "profile", kWidth, kHeight);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // melt with `arguments` after the profile, every frame (real_time=-1) to PNG files in `out`
    // (`consumer` adds to the consumer's properties); true when melt exits 0.
    ::testing::AssertionResult melt(const fs::path& out, const std::string& arguments, const std::string& consumer = "")
    {
        fs::create_directories(out);
        const int rc = run(meltToPngs("-profile " + shellQuoted(dir / "profile") + " " + arguments, out, consumer),
                           out / "melt.log");
        if (rc != 0)
            return ::testing::AssertionFailure() << "melt ended with " << rc << ":\n" << slurp(out / "melt.log");
        return ::testing::AssertionSuccess();
    }

    fs::path a() const { return dir / "a.png"; }
    fs::path b() const { return dir / "b.png"; }

    fs::path dir;
};

// With `threads` at 0 (a slice per core) or 3, MLT builds an instance at a band's size and calls it
// from several threads at once, for the transition as for the filter. The calls take turns: melt
// ends cleanly with every frame written at the profile's size.
TEST_F(MeltRenderTest, SlicedFramesOnSeveralThreadsRenderEveryFrame)
{
    struct Case {
        const char* name;
        std::string arguments;
        int frames;
    };
    const std::string clip = " out=11 ";
    const Case cases[] = {
        {"transition",
         shellQuoted(a()) + clip + shellQuoted(b()) + clip + "-mix 9 -mixer frei0r.leafwright_turn 0='0=0;-1=1'", 15},
        {"filter", shellQuoted(a()) + " out=4 -attach frei0r.leafwright_curl 0='0=0;-1=1'", 5},
    };
    for (const Case& c : cases)
        for (const char* threads : {"0", "3"}) {
            SCOPED_TRACE(std::string(c.name) + ", threads=" + threads);
            const fs::path out = dir / (std::string(c.name) + "-" + threads);
            ASSERT_TRUE(melt(out, c.arguments + " threads=" + threads));
            for (int f = 1; f <= c.frames; ++f)
                EXPECT_EQ(pixels(framePath(out, f)).size(), std::size_t(kWidth) * kHeight * 4) << "frame " << f;
            EXPECT_FALSE(fs::exists(framePath(out, c.frames + 1))) << "more frames than the timeline holds";
        }
}

// The filter's turned-away part, written with alpha and with melt's default PNG, which drops it:
// every fully transparent pixel is 0, 0, 0, 0, so the RGB file shows black there, not a ghost of
// the page; everywhere else the two files agree.
TEST_F(MeltRenderTest, FilterLeavesNoColourWhereItIsTransparent)
{
    const std::string curl = shellQuoted(a()) + " out=0 -attach frei0r.leafwright_curl 0=0.6";
    const fs::path withAlpha = dir / "rgba", plain = dir / "rgb";
    ASSERT_TRUE(melt(withAlpha, curl, "pix_fmt=rgba"));
    ASSERT_TRUE(melt(plain, curl));
    const auto rgba = pixels(framePath(withAlpha, 1)), rgb = pixels(framePath(plain, 1));
    ASSERT_EQ(rgba.size(), std::size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(rgb.size(), rgba.size());
    int transparent = 0, ghosts = 0, opaqueDiffer = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) {
            ++transparent;
            ghosts += rgba[i] | rgba[i + 1] | rgba[i + 2] | rgb[i] | rgb[i + 1] | rgb[i + 2] ? 1 : 0;
        } else if (rgba[i + 3] == 255) {
            opaqueDiffer += rgba[i] != rgb[i] || rgba[i + 1] != rgb[i + 1] || rgba[i + 2] != rgb[i + 2];
        }
    }
    EXPECT_GT(transparent, kWidth * kHeight / 10) << "the turned-away part is not transparent";
    EXPECT_EQ(ghosts, 0) << "fully transparent pixels that hold a colour";
    EXPECT_EQ(opaqueDiffer, 0) << "opaque pixels that differ between the two files";
}

} // namespace
} // namespace lw::test
