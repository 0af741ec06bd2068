// The page kernels with the host's samplers give the bytes and results of the kernels and samplers
// as first written, for random folds over every region, at all depths, both kernels, both qualities.
#include "tests/bench-equivalence/Equivalence.h"
#include "tests/bench-equivalence/ReferenceKernels.h"
#include "tests/bench-equivalence/ReferenceSampling.h"

#include "minihost/Host.h"
#include "minihost/Sampling.h"
#include "render/PageKernels.h"

#include <cmath>
#include <string>
#include <vector>

namespace lw::test {
namespace {

template <class Pixel> Pixel paper(Random& rng)
{
    Pixel p{randomChannel<Pixel>(rng, false), randomChannel<Pixel>(rng, false), randomChannel<Pixel>(rng, false),
            randomChannel<Pixel>(rng, false)};
    if constexpr (std::is_same_v<Pixel, Pixel8>)
        p.alpha = 255;
    else if constexpr (std::is_same_v<Pixel, Pixel16>)
        p.alpha = 32768;
    else
        p.alpha = 1.0f;
    return p;
}

// One random render: fold, scale, light, opacity, paper, quality and origin, and the worlds sampled.
template <class Pixel> struct Scene {
    mh::OwnedWorld front;
    mh::OwnedWorld back;
    mh::OwnedWorld wrongDepth; // a back source that every sample refuses with 516
    InData fastIn{};
    InData refIn{};
    RenderContext<Pixel> fast{};
    RenderContext<Pixel> reference{};
    std::vector<AxisTerm> columns, rows;

    Scene(Random& rng, int round)
    {
        front = randomWorld<Pixel>(rng, 40 + int32_t(rng() % 30), 30 + int32_t(rng() % 20), round % 4 == 3 ? 7 : 0);
        back = randomWorld<Pixel>(rng, front.width(), front.height());
        wrongDepth = mh::OwnedWorld(4, 4, mh::kFormatOf<Pixel> == kFormat8 ? kFormat16 : kFormat8);

        RenderContext<Pixel>& c = fast;
        // Axis-aligned folds through whole positions put pixels exactly on g = 0 and g = -R.
        const bool aligned = round % 5 == 0;
        const double angle =
            aligned ? double(rng() % 4) * 1.5707963267948966 : std::uniform_real_distribution<double>(-3.2, 3.2)(rng);
        c.foldNormal = {std::cos(angle), std::sin(angle)};
        if (aligned)
            c.foldNormal = {std::round(c.foldNormal.x), std::round(c.foldNormal.y)};
        c.foldTangent = {-c.foldNormal.y, c.foldNormal.x};
        const double downsample[] = {1.0, 0.5, 1.0 / 3.0, 2.0};
        const double sx = downsample[rng() % 4], sy = rng() % 3 == 0 ? downsample[rng() % 4] : sx;
        c.unitsPerPixelX = 1.0 / sx;
        c.unitsPerPixelY = 1.0 / sy;
        c.pixelsPerUnitFixedX = sx * 65536.0;
        c.pixelsPerUnitFixedY = sy * 65536.0;
        const double w = front.width() * c.unitsPerPixelX, h = front.height() * c.unitsPerPixelY;
        c.foldPoint = aligned ? Vec2{double(rng() % 40), double(rng() % 30)}
                              : Vec2{std::uniform_real_distribution<double>(-0.2 * w, 1.2 * w)(rng),
                                     std::uniform_real_distribution<double>(-0.2 * h, 1.2 * h)(rng)};
        c.radius = aligned ? double(1 + rng() % 12) : std::uniform_real_distribution<double>(0.3, 25.0)(rng);
        c.invRadius = 1.0 / c.radius;
        c.quarterWrap = c.radius * 1.5707963267948966;
        c.halfWrap = c.radius * 3.141592653589793;
        c.originOffsetX = int32_t(rng() % 21) - 10;
        c.originOffsetY = int32_t(rng() % 21) - 10;
        const int light = int(rng() % 5);
        c.lightTerm = light == 0 ? 0.0 : std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
        c.edgeFactor = 0.7072135785007072 * std::min(sx, sy);
        c.paperColor = paper<Pixel>(rng);
        c.usePaperColor = rng() % 2 == 0;
        const double opacities[] = {1.0, 0.85, 0.5, 0.003, 0.999};
        c.backOpacity = opacities[rng() % 5];
        c.backPageOnly = rng() % 2 == 0;
        c.frontSampling.source = front.get();
        c.backSampling.source = round % 11 == 10 ? wrongDepth.get() : c.usePaperColor ? front.get() : back.get();
        // The context's own radii, which the curl samples carry at low quality.
        if (rng() % 3 == 0) {
            c.frontSampling.xRadius = c.backSampling.xRadius = Fixed(rng() % 100000);
            c.frontSampling.yRadius = c.backSampling.yRadius = Fixed(rng() % 100000);
        }
        c.frontSampling.area = c.backSampling.area = Fixed(rng() % 1000);
        c.effectRef = nullptr;
        c.floatSampling = &mh::samplingFloatSuite();

        fastIn.utils = &mh::utilCallbacks();
        fastIn.quality = rng() % 2 == 0 ? 1 : 0;
        refIn = fastIn;
        refIn.utils = &ref::referenceUtils();
        c.inData = &fastIn;

        reference = c;
        reference.inData = &refIn;
        // Most rounds with the driver's tables of column and row terms, which stop short of the
        // right and bottom of the sweep below, so that pixels on both sides of their ends are compared.
        if (round % 4 != 1)
            precomputeAxes(c, front.width() + 7, front.height() + 5, columns, rows);
        reference.floatSampling = &ref::referenceSamplingFloat();
    }
};

template <class Pixel> class KernelEquivalence : public ::testing::Test {
};
using AllPixels = ::testing::Types<Pixel8, Pixel16, PixelF32>;
TYPED_TEST_SUITE(KernelEquivalence, AllPixels);

TYPED_TEST(KernelEquivalence, EveryPixelOfRandomFolds)
{
    using Pixel = TypeParam;
    Random rng(4242);
    int regions[3] = {0, 0, 0}; // outside, curl, flat: the sweep must reach all three
    for (int round = 0; round < 240; ++round) {
        Scene<Pixel> scene(rng, round);
        const RenderContext<Pixel>& c = scene.fast;
        const bool twoSided = round % 2 == 0;
        const auto fastKernel = twoSided ? &TwoSidedKernel<Pixel> : &OneSidedKernel<Pixel>;
        const auto refKernel = twoSided ? &ref::TwoSidedKernel<Pixel> : &ref::OneSidedKernel<Pixel>;
        const int32_t width = scene.front.width() + 24, height = scene.front.height() + 24;
        for (int32_t y = -4; y < height; ++y)
            for (int32_t x = -4; x < width; ++x) {
                // Whatever the output held before shows where a kernel leaves channels unwritten.
                Pixel fastOut{randomChannel<Pixel>(rng, false), randomChannel<Pixel>(rng, false),
                              randomChannel<Pixel>(rng, false), randomChannel<Pixel>(rng, false)};
                Pixel refOut = fastOut;
                const ErrCode fastResult = fastKernel(&scene.fast, x, y, nullptr, &fastOut);
                const ErrCode refResult = refKernel(&scene.reference, x, y, nullptr, &refOut);
                ASSERT_EQ(fastResult, refResult) << "round " << round << " pixel " << x << ", " << y;
                ASSERT_TRUE(sameBytes(fastOut, refOut)) << "round " << round << " pixel " << x << ", " << y;
                const double g = ((x + c.originOffsetX) * c.unitsPerPixelX - c.foldPoint.x) * c.foldNormal.x +
                                 ((y + c.originOffsetY) * c.unitsPerPixelY - c.foldPoint.y) * c.foldNormal.y;
                ++regions[g < -c.radius ? 0 : g < 0.0 ? 1 : 2];
            }
    }
    EXPECT_GT(regions[0], 10000);
    EXPECT_GT(regions[1], 10000);
    EXPECT_GT(regions[2], 10000);
}

} // namespace
} // namespace lw::test
