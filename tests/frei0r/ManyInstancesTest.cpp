// Many instances of the plug-ins in one process, as MLT keeps one per transition or filter and per
// worker thread: a long slideshow holds hundreds at once. Each must construct and render what one
// instance alone renders, and instances that come and go must give their memory back.
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <iostream>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LW_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LW_SANITIZED_HEAP 1
#endif
#endif
#ifdef LW_SANITIZED_HEAP
// The sanitizers' allocator statistics (GCC ships no header declaring them).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lw::test {
namespace {

constexpr unsigned kWidth = 40;
constexpr unsigned kHeight = 30;

struct Scene {
    double progress;
    double corner;
    double back;
};
// Turned far enough that every frame differs from the picture it was given.
constexpr Scene kScenes[] = {{0.35, 0.0, 0.0}, {0.5, 0.25, 0.5}, {0.6, 0.75, 1.0}};

struct Pictures {
    Frame a = testPicture(kWidth, kHeight, 1);
    Frame b = testPicture(kWidth, kHeight, 2);
};

void setScene(Frei0rInstance& instance, const Scene& s)
{
    instance.set(0, s.progress);
    instance.set(1, s.corner);
    instance.set(10, s.back);
}

Frame render(Frei0rInstance& instance, bool mixer, const Pictures& p)
{
    return mixer ? instance.mix(p.a, &p.b) : instance.filter(p.a);
}

void checkManyAlive(const char* path, bool mixer)
{
    constexpr int kInstances = 1000;
    Frei0rPlugin plugin(path);
    const Pictures pictures;
    std::vector<Frame> alone;
    for (const Scene& s : kScenes) {
        Frei0rInstance instance(plugin, kWidth, kHeight);
        ASSERT_TRUE(instance.valid());
        setScene(instance, s);
        alone.push_back(render(instance, mixer, pictures));
        ASSERT_NE(alone.back(), pictures.a) << "the scene turns nothing";
    }

    std::vector<std::unique_ptr<Frei0rInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<Frei0rInstance>(plugin, kWidth, kHeight));
        ASSERT_TRUE(instances.back()->valid()) << "instance " << i + 1 << " of " << kInstances << " was refused";
        setScene(*instances.back(), kScenes[i % std::size(kScenes)]);
    }
    // Rendered only once all are alive, and in reverse, so that no instance leans on being the newest.
    for (int i = kInstances - 1; i >= 0; --i)
        ASSERT_EQ(render(*instances[std::size_t(i)], mixer, pictures), alone[std::size_t(i) % std::size(kScenes)])
            << "instance " << i + 1;
}

TEST(Frei0rManyInstancesTest, AThousandTransitionsAliveAtOnceEachRenderTheirFrame)
{
    checkManyAlive(LEAFWRIGHT_TURN_PLUGIN, true);
}

TEST(Frei0rManyInstancesTest, AThousandFiltersAliveAtOnceEachRenderTheirFrame)
{
    checkManyAlive(LEAFWRIGHT_CURL_PLUGIN, false);
}

// Bytes the program holds on the heap: from the sanitizer's allocator when it replaces malloc.
std::size_t heapInUse()
{
#ifdef LW_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

void checkMemoryFlat(const char* path, bool mixer)
{
    // An instance at this size holds tens of kilobytes while it lives; what stays behind of each,
    // were it only a map node of a registry of instances (some 30 bytes), adds up past the bound.
    constexpr int kWarmUp = 200;
    constexpr int kCycles = 10000;
    constexpr std::size_t kBound = std::size_t(256) << 10;
    Frei0rPlugin plugin(path);
    const Pictures pictures;
    const auto cycle = [&](int i) {
        Frei0rInstance instance(plugin, kWidth, kHeight);
        ASSERT_TRUE(instance.valid()) << "instance " << i;
        setScene(instance, kScenes[std::size_t(i) % std::size(kScenes)]);
        ASSERT_EQ(render(instance, mixer, pictures).size(), std::size_t(kWidth) * kHeight);
    };
    // The first instances start the iteration's helper threads and fill the allocator's caches.
    for (int i = 0; i < kWarmUp; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    const std::size_t before = heapInUse();
    for (int i = 0; i < kCycles; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    const std::size_t after = heapInUse();
    std::cout << kCycles << " instances of " << path << ": heap in use " << before << " bytes before, " << after
              << " after\n";
    EXPECT_LE(after, before + kBound) << "grew by " << after - before << " bytes over " << kCycles << " instances";
}

TEST(Frei0rManyInstancesTest, TenThousandTransitionsComeAndGoWithoutTheHeapGrowing)
{
    checkMemoryFlat(LEAFWRIGHT_TURN_PLUGIN, true);
}

TEST(Frei0rManyInstancesTest, TenThousandFiltersComeAndGoWithoutTheHeapGrowing)
{
    checkMemoryFlat(LEAFWRIGHT_CURL_PLUGIN, false);
}

// f0r_deinit ends the helper threads (a host may unload the library next, and Windows cannot join
// a thread then); a host that calls f0r_init again, or loads the library once more, gets them back
// and the same frames. At this size a frame is shared among helpers.
TEST(Frei0rManyInstancesTest, APluginEndedAndStartedAgainRendersTheSameFrames)
{
    constexpr unsigned kBigWidth = 640, kBigHeight = 360;
    const Frame a = testPicture(kBigWidth, kBigHeight, 1), b = testPicture(kBigWidth, kBigHeight, 2);
    std::vector<Frame> rounds;
    for (int round = 0; round < 3; ++round) {
        Frei0rPlugin plugin(LEAFWRIGHT_TURN_PLUGIN);
        Frei0rInstance instance(plugin, kBigWidth, kBigHeight);
        ASSERT_TRUE(instance.valid());
        instance.set(0, 0.45);
        rounds.push_back(instance.mix(a, &b));
    }
    ASSERT_NE(rounds[0], a) << "the scene turns nothing";
    EXPECT_EQ(rounds[1], rounds[0]);
    EXPECT_EQ(rounds[2], rounds[0]);
}

} // namespace
} // namespace lw::test
