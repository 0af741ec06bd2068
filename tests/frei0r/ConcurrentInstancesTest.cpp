// Several instances of the plug-ins at once on several threads, as MLT renders frames in parallel:
// each instance's frames must be the bytes that one instance alone gives.
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lw::test {
namespace {

constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 96;
constexpr int kThreads = 6;
constexpr int kFramesPerThread = 4;

struct Scene {
    double corner;
    double back;
    double progress;
};
constexpr Scene kScenes[kThreads] = {{0.0, 0.0, 0.3},  {0.25, 0.5, 0.5}, {0.5, 1.0, 0.7},
                                     {0.75, 0.5, 0.2}, {1.0, 0.0, 0.6},  {0.75, 1.0, 0.9}};

Frame renderScene(const Frei0rPlugin& plugin, bool mixer, const Scene& s, const Frame& a, const Frame& b)
{
    Frei0rInstance instance(plugin, kWidth, kHeight);
    instance.set(0, s.progress);
    instance.set(1, s.corner);
    instance.set(10, s.back);
    return mixer ? instance.mix(a, &b) : instance.filter(a);
}

void checkConcurrent(const char* path, bool mixer)
{
    Frei0rPlugin plugin(path);
    const Frame a = testPicture(kWidth, kHeight, 1), b = testPicture(kWidth, kHeight, 2);
    std::vector<Frame> alone;
    for (const Scene& s : kScenes)
        alone.push_back(renderScene(plugin, mixer, s, a, b));

    std::vector<std::vector<Frame>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // One instance per thread, kept over its frames, as a host keeps one per clip.
            Frei0rInstance instance(plugin, kWidth, kHeight);
            instance.set(0, kScenes[t].progress);
            instance.set(1, kScenes[t].corner);
            instance.set(10, kScenes[t].back);
            for (int f = 0; f < kFramesPerThread; ++f)
                together[t].push_back(mixer ? instance.mix(a, &b) : instance.filter(a));
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFramesPerThread; ++f)
            EXPECT_EQ(together[t][f], alone[t]) << "thread " << t << ", frame " << f;
}

TEST(Frei0rConcurrencyTest, TransitionInstancesOnManyThreadsGiveTheBytesOfOneAlone)
{
    checkConcurrent(LEAFWRIGHT_TURN_PLUGIN, true);
}

TEST(Frei0rConcurrencyTest, FilterInstancesOnManyThreadsGiveTheBytesOfOneAlone)
{
    checkConcurrent(LEAFWRIGHT_CURL_PLUGIN, false);
}

} // namespace
} // namespace lw::test
