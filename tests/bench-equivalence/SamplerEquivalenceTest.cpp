// The minimal host's samplers give the bytes of the plain reference samplers, everywhere: inside
// and outside the world, at whole, half and odd positions, over small and large boxes, at all depths.
#include "tests/bench-equivalence/Equivalence.h"
#include "tests/bench-equivalence/ReferenceSampling.h"

#include "minihost/Sampling.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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

// Opaque worlds with a few pixels of partial or no alpha scattered through them: most boxes and
// taps see only opaque pixels, some one of the others, some reach past the edges.
TYPED_TEST(SamplerEquivalence, OpaqueWorldsWithAFewTranslucentPixels)
{
    using Pixel = typename TypeParam::Pixel;
    using Channel = decltype(Pixel{}.alpha);
    const Channel opaque = std::is_same_v<Channel, float> ? Channel(1) : Channel(std::numeric_limits<Channel>::max());
    Random rng(4242);
    for (const auto& size : {std::array<int32_t, 2>{7, 5}, std::array<int32_t, 2>{40, 29}}) {
        mh::OwnedWorld world = randomWorld<Pixel>(rng, size[0], size[1]);
        for (int32_t y = 0; y < size[1]; ++y)
            for (int32_t x = 0; x < size[0]; ++x)
                if (rng() % 23 != 0)
                    world.at<Pixel>(x, y).alpha = opaque;
        ASSERT_NO_FATAL_FAILURE(this->sweep(rng, world, 20000)) << size[0] << "x" << size[1];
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

// The former samplers filtered each channel on its own, colour as plainly as alpha. On an opaque
// world, samples whose taps all lie inside it must keep those bytes: only partial alpha and edges
// may change. This is that former filter, for such samples only.
template <class Pixel> Pixel formerSample(const PixelWorld& src, Fixed x, Fixed y, int64_t rx, int64_t ry)
{
    using Channel = decltype(Pixel{}.alpha);
    constexpr bool kFloat = std::is_same_v<Channel, float>;
    const auto channels = [](const Pixel& p) { return std::array<double, 4>{double(p.alpha), double(p.red), double(p.green), double(p.blue)}; };
    std::array<double, 4> sum{};
    if (rx == kOne / 2 && ry == kOne / 2) {
        // Bilinear: integer weights summing to 2^32, integer sums rounded by adding 2^31.
        const int64_t x0 = x >> 16, y0 = y >> 16, fx = x & 0xFFFF, fy = y & 0xFFFF;
        const int64_t wx[2] = {kOne - fx, fx}, wy[2] = {kOne - fy, fy};
        std::array<uint64_t, 4> exact{};
        for (int dj = 0; dj < 2; ++dj)
            for (int di = 0; di < 2; ++di) {
                if (wx[di] * wy[dj] == 0)
                    continue;
                const std::array<double, 4> c = channels(mh::pixelRow<const Pixel>(src, int32_t(y0 + dj))[x0 + di]);
                for (int k = 0; k < 4; ++k) {
                    sum[k] += double(wx[di] * wy[dj]) / 4294967296.0 * c[k];
                    exact[k] += uint64_t(wx[di] * wy[dj]) * uint64_t(c[k]);
                }
            }
        if constexpr (kFloat)
            return Pixel{float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3])};
        else
            return Pixel{Channel((exact[0] + (1ull << 31)) >> 32), Channel((exact[1] + (1ull << 31)) >> 32),
                         Channel((exact[2] + (1ull << 31)) >> 32), Channel((exact[3] + (1ull << 31)) >> 32)};
    }
    // Box: each pixel by its overlap, row by row, over the box's area; integers round halves up.
    const int64_t left = x - rx, right = x + rx, top = y - ry, bottom = y + ry;
    for (int64_t j = (top + kOne / 2) >> 16; j <= (bottom + kOne / 2 - 1) >> 16; ++j) {
        std::array<double, 4> row{};
        for (int64_t i = (left + kOne / 2) >> 16; i <= (right + kOne / 2 - 1) >> 16; ++i) {
            const auto w = double(std::min(right, i * kOne + kOne / 2) - std::max(left, i * kOne - kOne / 2));
            const std::array<double, 4> c = channels(mh::pixelRow<const Pixel>(src, int32_t(j))[i]);
            for (int k = 0; k < 4; ++k)
                row[k] += w * c[k];
        }
        const auto w = double(std::min(bottom, j * kOne + kOne / 2) - std::max(top, j * kOne - kOne / 2));
        for (int k = 0; k < 4; ++k)
            sum[k] += w * row[k];
    }
    const double total = double(2 * rx) * double(2 * ry);
    if constexpr (kFloat)
        return Pixel{float(sum[0] / total), float(sum[1] / total), float(sum[2] / total), float(sum[3] / total)};
    else
        return Pixel{Channel(sum[0] / total + 0.5), Channel(sum[1] / total + 0.5), Channel(sum[2] / total + 0.5),
                     Channel(sum[3] / total + 0.5)};
}

// Opaque worlds (white alpha, and at 16 bits also the channel's top), every sample inside them, boxes
// up to 2.5 pixels either way: the curl's boxes reach about 2.1 at square pixels.
TYPED_TEST(SamplerEquivalence, OpaqueInteriorsKeepTheFormerBytes)
{
    using Pixel = typename TypeParam::Pixel;
    using Channel = decltype(Pixel{}.alpha);
    Random rng(4242);
    std::vector<Channel> opaque{std::is_same_v<Channel, float> ? Channel(1)
                                : std::is_same_v<Channel, uint8_t> ? Channel(255)
                                                                   : Channel(32768)};
    if constexpr (std::is_same_v<Channel, uint16_t>)
        opaque.push_back(65535);
    for (const Channel alpha : opaque) {
        mh::OwnedWorld world = randomWorld<Pixel>(rng, 23, 17);
        for (int32_t y = 0; y < world.height(); ++y)
            for (int32_t x = 0; x < world.width(); ++x)
                world.at<Pixel>(x, y).alpha = alpha;
        SampleParams params{};
        params.source = world.get();
        for (int n = 0; n < 20000; ++n) {
            const bool area = n % 2 == 1;
            // Every other sample on quarter pixels, where averages land on halves and rounding shows.
            const int64_t step = n % 4 < 2 ? 1 : kOne / 4;
            const auto radius = [&] { return kOne / 2 + int64_t(rng() % uint64_t(2 * kOne)) / step * step; };
            const int64_t rx = area ? radius() : kOne / 2;
            const int64_t ry = area ? radius() : kOne / 2;
            params.xRadius = Fixed(rx);
            params.yRadius = Fixed(ry);
            // The box (or the four taps) wholly inside: centres from rx - 1/2 to width - 1/2 - rx.
            const auto inside = [&](int32_t size, int64_t r) {
                const int64_t lo = area ? r - kOne / 2 : 0, hi = area ? size * kOne - kOne / 2 - r : (size - 1) * kOne;
                return Fixed(lo + int64_t(rng() % uint64_t(hi - lo + 1)) / step * step);
            };
            const Fixed x = inside(world.width(), rx), y = inside(world.height(), ry);
            Pixel now{};
            const ErrCode err = area ? TypeParam::fastArea(nullptr, x, y, &params, &now)
                                     : TypeParam::fastSubpixel(nullptr, x, y, &params, &now);
            ASSERT_EQ(err, ErrNone);
            ASSERT_TRUE(sameBytes(now, formerSample<Pixel>(world.world(), x, y, rx, ry)))
                << this->where(x, y, &params, area) << " alpha " << double(alpha);
        }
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
