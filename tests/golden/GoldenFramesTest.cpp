// Every golden scene renders to the frame of the table, byte for byte, on one thread and on many:
// the iteration's slabs, the samplers' shortcuts and the kernels' precomputed rows change no pixel.
#include "tests/golden/GoldenFrames.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

namespace lw::test {
namespace {

class GoldenFrames : public ::testing::TestWithParam<int> {};

TEST_P(GoldenFrames, EveryDigestAsInTheTable)
{
    const std::vector<std::string> mismatches = digestMismatches(renderGoldenScenes(effectLibrary().mainEntry(), GetParam()));
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " scenes differ, the first: " << mismatches.front();
}

// One thread, an odd count, the usual 8, and every core of the machine.
INSTANTIATE_TEST_SUITE_P(Threads, GoldenFrames, ::testing::Values(1, 3, 8, 0));

} // namespace
} // namespace lw::test
