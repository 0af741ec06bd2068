// Every golden scene renders to the frame of the table, byte for byte, on one thread and on many:
// the iteration's slabs, the samplers' shortcuts and the kernels' precomputed rows change no pixel.
#include "tests/golden/GoldenFrames.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace lw::test {
namespace {

class GoldenFrames : public ::testing::TestWithParam<int> {};

// A scene that differs leaves its frame and description under the build folder, named in the message.
TEST_P(GoldenFrames, EveryDigestAsInTheTable)
{
    const std::string folder = std::string(LW_GOLDEN_FAILURES) + "/threads-" + std::to_string(GetParam());
    std::filesystem::remove_all(folder);
    const std::vector<std::string> mismatches =
        digestMismatches(renderGoldenScenes(effectLibrary().mainEntry(), GetParam(), folder));
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " scenes differ, the first: " << mismatches.front()
                                    << "\nevery differing scene is in " << folder;
}

// A scene whose frame is another's adds nothing to the table.
TEST(GoldenTable, NoTwoScenesShareAFrame)
{
    std::map<uint64_t, std::string> seen;
    for (const FrameDigest& d : goldenDigests()) {
        const auto [at, fresh] = seen.emplace(d.digest, d.scene);
        EXPECT_TRUE(fresh) << d.scene << " renders the frame of " << at->second;
    }
}

// One thread, an odd count, the usual 8, and every core of the machine.
INSTANTIATE_TEST_SUITE_P(Threads, GoldenFrames, ::testing::Values(1, 3, 8, 0));

} // namespace
} // namespace lw::test
