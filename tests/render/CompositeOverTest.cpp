// The three 'over' forms, with the cases where they replace the destination outright.
#include "KernelFixture.h"

#include "render/CompositeOver.h"

namespace lw::test {
namespace {

// s is laid over d. Pixels are written alpha first, and the colours are not multiplied by alpha.
template <class Pixel> struct OverCase {
    const char* what;
    Pixel s;
    Pixel d;
    Pixel expected;
};

// Each depth's own cases: the forms differ, and so do the cases where they replace the destination.
template <class Pixel> struct OverCases;

template <> struct OverCases<Pixel8> {
    // Half over half: alpha is 128 + 128 * 127 / 255 = 191.75, stored as 192, and white becomes
    // 255 * 128 / 191.75, about 170.
    static constexpr OverCase<Pixel8> kCases[] = {
        {"over opaque black", {127, 255, 255, 255}, {255, 0, 0, 0}, {255, 127, 127, 127}},
        {"half over half", {128, 255, 255, 255}, {128, 0, 0, 0}, {192, 170, 170, 170}},
        {"paper over opaque black", {216, 196, 196, 180}, {255, 0, 0, 0}, {255, 166, 166, 152}},
        {"opaque replaces", {255, 1, 2, 3}, {128, 200, 200, 200}, {255, 1, 2, 3}},
        {"onto nothing", {100, 1, 2, 3}, {0, 9, 9, 9}, {100, 1, 2, 3}},
    };
};

template <> struct OverCases<Pixel16> {
    // In the truncated case the colours are 32768 * 1000 / (1000 + 969) = 16641.9, stored as
    // 16641. The expected alpha is 1970, one more than that divisor, so the two must not be merged
    // into one value.
    static constexpr OverCase<Pixel16> kCases[] = {
        {"over opaque black", {27852, 32768, 32768, 32768}, {32768, 0, 0, 0}, {32768, 27852, 27852, 27852}},
        {"half over half", {16384, 32768, 32768, 32768}, {16384, 0, 0, 0}, {24576, 21845, 21845, 21845}},
        // w = 969.48 is used as 969: exact weights would give 16637.
        {"destination weight truncated", {1000, 32768, 32768, 32768}, {1000, 0, 0, 0}, {1970, 16641, 16641, 16641}},
        {"onto nothing", {100, 1, 2, 3}, {0, 9, 9, 9}, {100, 1, 2, 3}},
    };
};

template <> struct OverCases<PixelF32> {
    // The float nearest to 2/3, from 0.5 / 0.75; results are compared exactly, without a
    // tolerance.
    static constexpr float kTwoThirds = float(0.6666666865348816);
    static constexpr OverCase<PixelF32> kCases[] = {
        {"over opaque black", {0.5f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.5f, 0.5f}},
        {"half over half",
         {0.5f, 1.0f, 1.0f, 1.0f},
         {0.5f, 0.0f, 0.0f, 0.0f},
         {0.75f, kTwoThirds, kTwoThirds, kTwoThirds}},
        {"onto nothing", {0.25f, 0.1f, 0.2f, 0.3f}, {0.0f, 9.0f, 9.0f, 9.0f}, {0.25f, 0.1f, 0.2f, 0.3f}},
        {"onto less than nothing", {0.25f, 0.1f, 0.2f, 0.3f}, {-0.5f, 9.0f, 9.0f, 9.0f}, {0.25f, 0.1f, 0.2f, 0.3f}},
        {"nothing over", {0.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.2f, 0.2f, 0.2f}, {0.5f, 0.2f, 0.2f, 0.2f}},
    };
};

// Empty because compositeOver needs only two pixels, no sampler or render context.
template <class Pixel> class KernelCompositeOver : public ::testing::Test {
};
TYPED_TEST_SUITE(KernelCompositeOver, AllDepths);

TYPED_TEST(KernelCompositeOver, EachCaseOfItsDepth)
{
    // OverCases has no general definition, so a depth added to AllDepths without its own cases
    // fails to compile.
    for (const auto& k : OverCases<TypeParam>::kCases) {
        SCOPED_TRACE(k.what);
        // The table is constant and compositeOver writes its result into the destination, so it
        // works on a copy.
        TypeParam d = k.d;
        compositeOver(k.s, d);
        EXPECT_EQ(d, k.expected);
    }
}

} // namespace
} // namespace lw::test
