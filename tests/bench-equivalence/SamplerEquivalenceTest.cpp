// The minimal host's samplers give the bytes of the plain reference samplers, everywhere: inside
// and outside the world, at whole, half and odd positions, over small and large boxes, at all depths.
#include "tests/bench-equivalence/Equivalence.h"
#include "tests/bench-equivalence/ReferenceSampling.h"

#include "minihost/Sampling.h"

#include <array>
#include <string>

namespace lw::test {
namespace {

template <class P, auto FastSub, auto FastArea, auto RefSub, auto RefArea> struct Depth {
    using Pixel = P;
    static constexpr auto fastSubpixel = FastSub;
    static constexpr auto fastArea = FastArea;
    static constexpr auto refSubpixel = RefSub;
    static constexpr auto refArea = RefArea;
};
using Depth8 = Depth<Pixel8, &mh::subpixelSample8, &mh::areaSample8, &ref::subpixelSample8, &ref::areaSample8>;
using Depth16 = Depth<Pixel16, &mh::subpixelSample16, &mh::areaSample16, &ref::subpixelSample16, &ref::areaSample16>;
using DepthFloat =
    Depth<PixelF32, &mh::subpixelSampleFloat, &mh::areaSampleFloat, &ref::subpixelSampleFloat, &ref::areaSampleFloat>;
using AllDepths = ::testing::Types<Depth8, Depth16, DepthFloat>;

constexpr Fixed kOne = 65536;

// A coordinate around a world of `size` pixels: mostly within a few pixels of it, with whole and
// half positions, one step off them, and now and then the ends of the Fixed range.
Fixed randomCoordinate(Random& rng, int32_t size)
{
    switch (rng() % 16) {
    case 0:
        return Fixed(int32_t(rng() % uint64_t(size + 6)) - 3) * kOne;
    case 1:
        return Fixed(int32_t(rng() % uint64_t(size + 6)) - 3) * kOne + kOne / 2;
    case 2:
        return Fixed(int32_t(rng() % uint64_t(size + 2)) - 1) * kOne + (rng() % 2 ? 1 : -1);
    case 3: {
        constexpr std::array<Fixed, 4> kEnds{INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 65535};
        return kEnds[rng() % kEnds.size()];
    }
    default:
        return Fixed(int64_t(rng() % uint64_t(int64_t(size + 8) * kOne)) - 4 * int64_t(kOne));
    }
}

// A box radius: none, half a pixel, a few pixels, negative, or (rarely) far beyond the world.
Fixed randomRadius(Random& rng)
{
    switch (rng() % 12) {
    case 0:
        return 0;
    case 1:
        return kOne / 2;
    case 2:
        return -Fixed(rng() % uint64_t(3 * kOne));
    case 3:
        return Fixed(rng() % uint64_t(kOne / 2));
    case 4:
        return Fixed(kOne / 2 + rng() % 8);
    case 5:
        return Fixed(rng() % 2 ? INT32_MIN : INT32_MAX);
    default:
        return Fixed(rng() % uint64_t(5 * kOne / 2));
    }
}

template <class D> class SamplerEquivalence : public ::testing::Test {
protected:
    using Pixel = typename D::Pixel;

    // One sample through both samplers, each into an output that starts the same; result and bytes compared.
    void expectSame(Fixed x, Fixed y, const SampleParams* params, bool area)
    {
        Pixel fast = marker(), reference = marker();
        const ErrCode fastResult =
            area ? D::fastArea(nullptr, x, y, params, &fast) : D::fastSubpixel(nullptr, x, y, params, &fast);
        const ErrCode refResult =
            area ? D::refArea(nullptr, x, y, params, &reference) : D::refSubpixel(nullptr, x, y, params, &reference);
        ASSERT_EQ(fastResult, refResult) << where(x, y, params, area);
        ASSERT_TRUE(sameBytes(fast, reference)) << where(x, y, params, area);
    }

    static Pixel marker() { return Pixel{decltype(Pixel{}.alpha)(7), 6, 5, 4}; }
    static std::string where(Fixed x, Fixed y, const SampleParams* p, bool area)
    {
        std::string s = std::string(area ? "area" : "subpixel") + " at " + std::to_string(x) + ", " + std::to_string(y);
        if (p) {
            s += " radii " + std::to_string(p->xRadius) + ", " + std::to_string(p->yRadius);
            if (p->source)
                s += " world " + std::to_string(p->source->width) + "x" + std::to_string(p->source->height);
        }
        return s;
    }

    // Many random samples over one world, both kinds.
    void sweep(Random& rng, mh::OwnedWorld& world, int samples)
    {
        SampleParams params{};
        params.source = world.get();
        for (int i = 0; i < samples; ++i) {
            const Fixed x = randomCoordinate(rng, world.width());
            const Fixed y = randomCoordinate(rng, world.height());
            params.xRadius = randomRadius(rng);
            params.yRadius = rng() % 4 == 0 ? params.xRadius : randomRadius(rng);
            params.area = Fixed(rng());
            ASSERT_NO_FATAL_FAILURE(expectSame(x, y, &params, false));
            ASSERT_NO_FATAL_FAILURE(expectSame(x, y, &params, true));
        }
    }
};
TYPED_TEST_SUITE(SamplerEquivalence, AllDepths);

TYPED_TEST(SamplerEquivalence, RandomPositionsAndBoxesOnWorldsOfEveryShape)
{
    using Pixel = typename TypeParam::Pixel;
    Random rng(20261222);
    constexpr std::array<std::array<int32_t, 2>, 9> kSizes{
        {{1, 1}, {1, 7}, {9, 1}, {2, 2}, {3, 5}, {17, 11}, {64, 3}, {37, 23}, {129, 65}}};
    for (const auto& size : kSizes) {
        mh::OwnedWorld world = randomWorld<Pixel>(rng, size[0], size[1]);
        ASSERT_NO_FATAL_FAILURE(this->sweep(rng, world, 20000)) << size[0] << "x" << size[1];
    }
}

TYPED_TEST(SamplerEquivalence, OddChannelValues)
{
    using Pixel = typename TypeParam::Pixel;
    Random rng(7);
    for (int32_t side : {2, 5, 23}) {
        mh::OwnedWorld world = randomWorld<Pixel>(rng, side, side + 1, 5);
        ASSERT_NO_FATAL_FAILURE(this->sweep(rng, world, 20000)) << side;
    }
}

// Boxes of many pixels, up to far more than the world: where sums grow past what stays exact.
TYPED_TEST(SamplerEquivalence, LargeBoxes)
{
    using Pixel = typename TypeParam::Pixel;
    Random rng(99);
    mh::OwnedWorld world = randomWorld<Pixel>(rng, 300, 200);
    SampleParams params{};
    params.source = world.get();
    for (int i = 0; i < 300; ++i) {
        params.xRadius = Fixed(rng() % uint64_t(200 * kOne));
        params.yRadius = Fixed(rng() % uint64_t(150 * kOne));
        const Fixed x = randomCoordinate(rng, world.width());
        const Fixed y = randomCoordinate(rng, world.height());
        ASSERT_NO_FATAL_FAILURE(this->expectSame(x, y, &params, true));
    }
    // A white world: every tap at the top of the range, so the sums are as large as they get.
    using Channel = decltype(Pixel{}.alpha);
    const Channel top = std::is_same_v<Channel, float> ? Channel(1) : Channel(std::numeric_limits<Channel>::max());
    for (int32_t y = 0; y < world.height(); ++y)
        for (int32_t x = 0; x < world.width(); ++x)
            world.at<Pixel>(x, y) = Pixel{top, top, top, top};
    for (Fixed r : {Fixed(2 * kOne), Fixed(40 * kOne), Fixed(140 * kOne), Fixed(400 * kOne)}) {
        params.xRadius = params.yRadius = r;
        ASSERT_NO_FATAL_FAILURE(this->expectSame(150 * kOne + 12345, 100 * kOne + 321, &params, true));
    }
}

// The cases settled before any pixel is read: no record, no pixel, no data, another depth.
TYPED_TEST(SamplerEquivalence, UnusableSources)
{
    using Pixel = typename TypeParam::Pixel;
    Random rng(3);
    mh::OwnedWorld world = randomWorld<Pixel>(rng, 4, 4);
    const PixelFormat other = mh::kFormatOf<Pixel> == kFormat8 ? kFormat16 : kFormat8;
    mh::OwnedWorld wrongDepth(4, 4, other);
    PixelWorld noData = world.world();
    noData.data = nullptr;
    PixelWorld byFlags = world.world(); // no format code: the flags tell the depth
    byFlags.hostFields[0] = 0;
    PixelWorld badCode = world.world();
    badCode.hostFields[0] = intptr_t(kFormatBad);
    PixelWorld empty = world.world();
    empty.width = 0;

    for (PixelWorld* source :
         {static_cast<PixelWorld*>(nullptr), &noData, wrongDepth.get(), &byFlags, &badCode, &empty, world.get()}) {
        SampleParams params{};
        params.source = source;
        for (bool area : {false, true}) {
            ASSERT_NO_FATAL_FAILURE(this->expectSame(kOne + 5000, kOne + 7000, &params, area));
            params.xRadius = params.yRadius = 3 * kOne / 2;
        }
    }
    for (bool area : {false, true})
        ASSERT_NO_FATAL_FAILURE(this->expectSame(kOne, kOne, nullptr, area));
    SampleParams params{};
    params.source = world.get();
    EXPECT_EQ(TypeParam::fastSubpixel(nullptr, 0, 0, &params, nullptr),
              TypeParam::refSubpixel(nullptr, 0, 0, &params, nullptr));
    EXPECT_EQ(TypeParam::fastArea(nullptr, 0, 0, &params, nullptr),
              TypeParam::refArea(nullptr, 0, 0, &params, nullptr));
}

} // namespace
} // namespace lw::test
