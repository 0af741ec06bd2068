// What the hosts need told to give the plug-ins' frames whole, driven headless as the editors' guide gives
// it: ffmpeg hands the plug-in rows padded to its alignment, which frei0r cannot describe, unless the
// frame is padded to a width whose rows need none; its sendcmd stops at an interval's end unless
// told the last value; and melt drops frames on a busy machine unless real_time=-1.
#include "tests/frei0r/HostRun.h"
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace lw::test {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

Bytes readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes bytesOf(const Frame& f)
{
    Bytes b(f.size() * 4);
    std::memcpy(b.data(), f.data(), b.size());
    return b;
}

// Every CPU this process may run on kept busy by a spinning thread, until the end of the scope.
class BusyCpus {
public:
    BusyCpus()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 4;
        for (int i = 0; i < std::max(n, 1); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCpus()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    BusyCpus(const BusyCpus&) = delete;
    BusyCpus& operator=(const BusyCpus&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("lw-frei0r-care-");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // An opaque still, the first frame of ffmpeg's source `source`, as PNG.
    void still(const fs::path& png, const std::string& source)
    {
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i " + source + " -frames:v 1 -pix_fmt rgb24 " + shellQuoted(png),
                      dir / "still.log"),
                  0)
            << slurp(dir / "still.log");
    }

    fs::path dir;
};

// At a width whose rows ffmpeg pads, the filter padded to a multiple of 16 pixels and cropped back
// (the editors' guide's workaround) gives the bytes the plug-in's own entry points give for that padded
// picture, cropped alike. Without the padding these widths come out garbled.
TEST_F(HostTest, FfmpegPaddedToAWholeRowGivesThePluginsOwnFrame)
{
    const Frei0rPlugin curl(LEAFWRIGHT_CURL_PLUGIN);
    constexpr unsigned kHeight = 120;
    for (const unsigned width : {333u, 360u, 641u, 1279u, 320u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Frame picture = testPicture(width, kHeight, 1);
        const fs::path in = dir / "in.rgba", out = dir / "out.rgba";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size() * 4));
        const std::string w = std::to_string(width);
        ASSERT_EQ(run("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + w + "x" + std::to_string(kHeight) + " -i " +
                          shellQuoted(in) +
                          " -vf 'pad=ceil(iw/16)*16:ih:color=black@0,"
                          "frei0r=filter_name=leafwright_curl:filter_params=0.4|0.75,crop=" +
                          w + ":ih:0:0' -f rawvideo -pix_fmt rgba " + shellQuoted(out),
                      dir / "ffmpeg.log"),
                  0)
            << slurp(dir / "ffmpeg.log");

        // The padded picture the plug-in sees: transparent columns on the right.
        const unsigned padded = (width + 15) / 16 * 16;
        Frame wide(std::size_t(padded) * kHeight, 0u);
        for (unsigned y = 0; y < kHeight; ++y)
            std::copy_n(picture.begin() + long(y) * width, width, wide.begin() + long(y) * padded);
        Frei0rInstance instance(curl, padded, kHeight);
        ASSERT_TRUE(instance.valid());
        instance.set(0, 0.4);
        instance.set(1, 0.75);
        const Frame turned = instance.filter(wide);
        Frame expected(std::size_t(width) * kHeight);
        for (unsigned y = 0; y < kHeight; ++y)
            std::copy_n(turned.begin() + long(y) * padded, width, expected.begin() + long(y) * width);

        const Bytes got = readBytes(out);
        ASSERT_EQ(got.size(), expected.size() * 4);
        EXPECT_TRUE(got == bytesOf(expected)) << "ffmpeg's frame is not the plug-in's";
        EXPECT_FALSE(got == bytesOf(picture)) << "nothing turned";
    }
}

// The editors' guide's ffmpeg example: progress animated over the first two seconds, then held at 1, so
// the rest of the clip shows the background alone; overlay=format=rgb keeps the picture's colours
// exact where it has not turned.
TEST_F(HostTest, FfmpegExampleEndsOnTheBackgroundAlone)
{
    still(dir / "bg.png", "color=c=0x39424e:s=320x180");
    still(dir / "clip.png", "testsrc2=s=320x180");
    constexpr int kFps = 10, kFrames = 26; // 2.5 s: the half second after the animation
    const fs::path out = dir / "out.rgba";
    ASSERT_EQ(run("ffmpeg -v error -loop 1 -framerate " + std::to_string(kFps) + " -i " + shellQuoted(dir / "bg.png") +
                      " -loop 1 -framerate " + std::to_string(kFps) + " -i " + shellQuoted(dir / "clip.png") +
                      " -filter_complex \"[1]format=rgba,sendcmd=c='0-2 [expr] frei0r@curl filter_params TI;"
                      "2 frei0r@curl filter_params 1',"
                      "frei0r@curl=filter_name=leafwright_curl:filter_params=0|0.75[t];[0][t]overlay=format=rgb\""
                      " -frames:v " +
                      std::to_string(kFrames) + " -f rawvideo -pix_fmt rgba " + shellQuoted(out),
                  dir / "ffmpeg.log"),
              0)
        << slurp(dir / "ffmpeg.log");
    const Bytes bg = pixels(dir / "bg.png"), clip = pixels(dir / "clip.png"), frames = readBytes(out);
    ASSERT_EQ(bg.size(), std::size_t(320) * 180 * 4);
    ASSERT_EQ(frames.size(), bg.size() * kFrames);
    auto frame = [&](int i) {
        return Bytes(frames.begin() + long(i * bg.size()), frames.begin() + long((i + 1) * bg.size()));
    };
    EXPECT_TRUE(frame(0) == clip) << "progress 0 is not the picture itself";
    const Bytes middle = frame(kFps);
    EXPECT_TRUE(middle != clip && middle != bg) << "no turn half way";
    EXPECT_TRUE(frame(kFrames - 1) == bg) << "some of the page is left at the end";
}

// melt under load: every CPU busy while it renders a 720p transition of 24 frames to PNG, with the
// the guide's command line and real_time=-1. Every frame is written, from the outgoing picture to the
// incoming one, each a page of its own; left at melt's default a third of them were dropped.
TEST_F(HostTest, MeltOnABusyMachineWritesEveryFrame)
{
    still(dir / "a.png", "testsrc2=s=1280x720");
    still(dir / "b.png", "mandelbrot=s=1280x720");
    constexpr int kFrames = 24;
    const fs::path out = dir / "melt";
    fs::create_directories(out);
    {
        const BusyCpus busy;
        ASSERT_EQ(run(meltToPngs("-profile atsc_720p_25 " + shellQuoted(dir / "a.png") + " out=23 " +
                                     shellQuoted(dir / "b.png") +
                                     " out=23 -mix 24 -mixer frei0r.leafwright_turn progress='0=0;-1=1'",
                                 out),
                      dir / "melt.log"),
                  0)
            << slurp(dir / "melt.log");
    }
    auto frame = [&](int oneBased) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.png", oneBased);
        return out / name;
    };
    ASSERT_FALSE(fs::exists(frame(kFrames + 1))) << "more frames than the timeline holds";
    std::vector<Bytes> seen;
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_TRUE(fs::exists(frame(f))) << "dropped; melt said:\n" << slurp(dir / "melt.log");
        Bytes got = pixels(frame(f));
        ASSERT_EQ(got.size(), std::size_t(1280) * 720 * 4);
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), got) == seen.end()) << "the same as an earlier frame";
        seen.push_back(std::move(got));
    }
    EXPECT_TRUE(seen.front() == pixels(dir / "a.png")) << "the turn does not start on the outgoing picture";
    EXPECT_TRUE(seen.back() == pixels(dir / "b.png")) << "the turn does not end on the incoming picture";
}

} // namespace
} // namespace lw::test
