// One instance called from several threads at once, as MLT calls it when it slices a frame: frei0r
// does not allow it, but a host that does it must get whole frames, never a crash or a data race
// (this runs under ThreadSanitizer too).
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lw::test {
namespace {

constexpr unsigned kWidth = 128;
constexpr unsigned kHeight = 72;
constexpr int kThreads = 6;
constexpr int kFramesPerThread = 3;
constexpr int kProgress = 0;
constexpr int kCorner = 1;

// Threads render on one instance at once while one more sets its progress back and forth between
// two values: every frame is the frame of one of the two, written in full.
void checkShared(const char* path, bool mixer)
{
    Frei0rPlugin plugin(path);
    const Frame a = testPicture(kWidth, kHeight, 1), b = testPicture(kWidth, kHeight, 2);
    Frei0rInstance turn(plugin, kWidth, kHeight);
    ASSERT_TRUE(turn.valid());
    turn.set(kCorner, 0.25);
    auto render = [&] { return mixer ? turn.mix(a, &b) : turn.filter(a); };
    constexpr double kFirst = 0.3, kSecond = 0.6;
    turn.set(kProgress, kFirst);
    const Frame first = render();
    turn.set(kProgress, kSecond);
    const Frame second = render();
    ASSERT_NE(first, second);

    std::vector<std::vector<Frame>> frames(kThreads);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFramesPerThread; ++f)
                frames[t].push_back(render());
            --running;
        });
    // Setting a value and reading it back are calls on the instance as well.
    std::vector<double> read;
    for (int i = 0; running > 0; ++i) {
        turn.set(kProgress, i % 2 ? kSecond : kFirst);
        read.push_back(turn.get(kProgress));
    }
    for (std::thread& t : threads)
        t.join();

    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFramesPerThread; ++f)
            EXPECT_TRUE(frames[t][f] == first || frames[t][f] == second) << "thread " << t << ", frame " << f;
    for (double v : read)
        EXPECT_TRUE(v == kFirst || v == kSecond) << v;
}

TEST(Frei0rSharedInstanceTest, TransitionCalledFromSeveralThreadsAtOnceGivesWholeFrames)
{
    checkShared(LEAFWRIGHT_TURN_PLUGIN, true);
}

TEST(Frei0rSharedInstanceTest, FilterCalledFromSeveralThreadsAtOnceGivesWholeFrames)
{
    checkShared(LEAFWRIGHT_CURL_PLUGIN, false);
}

} // namespace
} // namespace lw::test
