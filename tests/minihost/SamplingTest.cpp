#include "Depths.h"

#include "host/Units.h"
#include "minihost/Sampling.h"
#include "minihost/Worlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lw::test {
namespace {

constexpr Fixed kPixel = kFixedOne;

template <class D> class SamplingTest : public ::testing::Test {
protected:
    using Pixel = typename D::Pixel;

    // A 4 × 3 world whose channels all differ, with values no sum of weights would hit by chance.
    SamplingTest() : world(4, 3, D::kFormat)
    {
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                at(x, y) =
                    pixelOf<D>(0.05 + 0.07 * x + 0.011 * y, 0.9 - 0.13 * x, 0.2 + 0.2 * y, 0.37 + 0.01 * (x + y));
        params.source = world.get();
    }

    Pixel& at(int32_t x, int32_t y) { return world.template at<Pixel>(x, y); }

    Pixel subpixel(Fixed x, Fixed y)
    {
        Pixel out = pixelOf<D>(0.5, 0.5, 0.5, 0.5);
        EXPECT_EQ(D::subpixel(nullptr, x, y, &params, &out), ErrNone);
        return out;
    }
    Pixel area(Fixed x, Fixed y, Fixed rx, Fixed ry)
    {
        SampleParams p = params;
        p.xRadius = rx;
        p.yRadius = ry;
        p.area = 12345; // not used: the box comes from the radii
        Pixel out = pixelOf<D>(0.5, 0.5, 0.5, 0.5);
        EXPECT_EQ(D::area(nullptr, x, y, &p, &out), ErrNone);
        return out;
    }

    // The expected channel: the double average, rounded to nearest (halves up) at integer depths.
    static auto channel(double v)
    {
        using Channel = decltype(Pixel{}.alpha);
        if constexpr (std::is_floating_point_v<Channel>)
            return Channel(v);
        else
            return Channel(std::floor(v + 0.5));
    }
    // What a compositor's filter gives for these weights: alpha averaged over every weight (off the
    // world counts as transparent), colour averaged with each weight times its pixel's alpha.
    template <class Weight> Pixel weighted(Weight weight)
    {
        double a = 0, r = 0, g = 0, b = 0, total = 0;
        for (int32_t y = -3; y < 6; ++y)
            for (int32_t x = -3; x < 7; ++x) {
                const double w = weight(x, y);
                total += w;
                if (w == 0 || x < 0 || y < 0 || x >= 4 || y >= 3)
                    continue;
                const Pixel& p = at(x, y);
                const double wa = w * p.alpha;
                a += wa;
                r += wa * p.red;
                g += wa * p.green;
                b += wa * p.blue;
            }
        if (a == 0)
            return Pixel{};
        return Pixel{channel(a / total), channel(r / a), channel(g / a), channel(b / a)};
    }

    mh::OwnedWorld world;
    SampleParams params{};
};
TYPED_TEST_SUITE(SamplingTest, AllDepths);

TYPED_TEST(SamplingTest, WholeNumberPositionsReturnThePixelExactly)
{
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(this->subpixel(x * kPixel, y * kPixel), this->at(x, y));
            EXPECT_EQ(this->area(x * kPixel, y * kPixel, kPixel / 2, kPixel / 2), this->at(x, y));
        }
}

TYPED_TEST(SamplingTest, BilinearBetweenPixels)
{
    using D = TypeParam;
    // A transparent white and an opaque black meet at half alpha and black: the transparent pixel
    // lends no colour (a plain per-channel filter would give half grey, which over a white ground
    // shows as a dark line).
    this->at(0, 0) = pixelOf<D>(0, 1, 1, 1);
    this->at(1, 0) = pixelOf<D>(1, 0, 0, 0);
    EXPECT_EQ(this->subpixel(kPixel / 2, 0), pixelOf<D>(0.5, 0, 0, 0));
    // Two half-covered pixels of different colours: the more opaque one weighs more.
    this->at(0, 0) = pixelOf<D>(0.75, 1, 0, 0.5);
    this->at(1, 0) = pixelOf<D>(0.25, 0, 1, 0.5);
    EXPECT_EQ(this->subpixel(kPixel / 2, 0), pixelOf<D>(0.5, 0.75, 0.25, 0.5));
    // A quarter of the way: 0.75 of one and 0.25 of the other, rounded (8 bits: 63.75 -> 64).
    EXPECT_EQ(this->subpixel(kPixel / 4, 0), this->weighted([](int x, int y) {
        return y == 0 ? (x == 0 ? 3.0 : x == 1 ? 1.0 : 0.0) : 0.0;
    }));
    // Anywhere between four pixels: the product of the two linear weights.
    for (const auto& [x, y] : {std::pair{98304, 32768}, std::pair{100000, 70000}, std::pair{3 * kPixel - 1, 1}}) {
        const double fx = double(x % kPixel) / kPixel, fy = double(y % kPixel) / kPixel;
        const int x0 = x / kPixel, y0 = y / kPixel;
        EXPECT_EQ(this->subpixel(x, y), this->weighted([&](int i, int j) {
            const double wx = i == x0 ? 1 - fx : i == x0 + 1 ? fx : 0;
            const double wy = j == y0 ? 1 - fy : j == y0 + 1 ? fy : 0;
            return wx * wy;
        })) << x
            << ", " << y;
    }
}

TYPED_TEST(SamplingTest, OutsideTheWorldCountsAsTransparentZero)
{
    using Pixel = typename TypeParam::Pixel;
    EXPECT_EQ(this->subpixel(-kPixel, 0), Pixel{});
    EXPECT_EQ(this->subpixel(4 * kPixel, 2 * kPixel), Pixel{});
    EXPECT_EQ(this->subpixel(0, 3 * kPixel), Pixel{});
    EXPECT_EQ(this->subpixel(std::numeric_limits<Fixed>::min(), std::numeric_limits<Fixed>::max()), Pixel{});
    // Half a pixel past the edge: half of the edge pixel and half of nothing.
    EXPECT_EQ(this->subpixel(-kPixel / 2, 0),
              this->weighted([](int x, int y) { return y == 0 && (x == 0 || x == -1) ? 1.0 : 0.0; }));
    EXPECT_EQ(this->subpixel(3 * kPixel, 5 * kPixel / 2),
              this->weighted([](int x, int y) { return x == 3 && (y == 2 || y == 3) ? 1.0 : 0.0; }));
    // A box over the corner: the five pixels outside it add nothing but still count in the average.
    EXPECT_EQ(this->area(0, 0, 3 * kPixel / 2, 3 * kPixel / 2),
              this->weighted([](int x, int y) { return std::abs(x) <= 1 && std::abs(y) <= 1 ? 1.0 : 0.0; }));
    EXPECT_EQ(this->area(-10 * kPixel, 0, 2 * kPixel, 2 * kPixel), Pixel{});
}

TYPED_TEST(SamplingTest, AreaAveragesTheBoxWithFractionalEdges)
{
    // Radius 1.5 around a pixel centre: its 3 × 3 neighbourhood, each pixel whole.
    EXPECT_EQ(this->area(kPixel, kPixel, 3 * kPixel / 2, 3 * kPixel / 2),
              this->weighted([](int x, int y) { return std::abs(x - 1) <= 1 && std::abs(y - 1) <= 1 ? 1.0 : 0.0; }));
    // Radius 1 along x: the centre pixel whole and half of each side neighbour; radius 0.5 along y.
    EXPECT_EQ(this->area(2 * kPixel, kPixel, kPixel, kPixel / 2), this->weighted([](int x, int y) {
        return y != 1 ? 0.0 : x == 2 ? 1.0 : std::abs(x - 2) == 1 ? 0.5 : 0.0;
    }));
    // An off-centre box 1.375 × 1.125 pixels at (1.25, 0.625): every overlap of box and pixel square.
    const double cx = 1.25, cy = 0.625, rx = 0.6875, ry = 0.5625;
    const auto overlap = [](double lo, double hi, int i) {
        return std::max(0.0, std::min(hi, i + 0.5) - std::max(lo, i - 0.5));
    };
    EXPECT_EQ(
        this->area(Fixed(cx * kPixel), Fixed(cy * kPixel), Fixed(rx * kPixel), Fixed(ry * kPixel)),
        this->weighted([&](int x, int y) { return overlap(cx - rx, cx + rx, x) * overlap(cy - ry, cy + ry, y); }));
}

TYPED_TEST(SamplingTest, LargeBoxesAverageAsSmallOnes)
{
    using D = TypeParam;
    using Pixel = typename D::Pixel;
    // Thousands of pixels under the box: a uniform world inside it averages to its own value, and a
    // box half over the edge to half its alpha (1 -> 0.5 exactly; 8 bits round 127.5 up) and its own
    // colour, which what lies off the world does not darken.
    mh::OwnedWorld big(120, 100, D::kFormat);
    const Pixel value = pixelOf<D>(1, 0.5, 0.25, 0);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 120; ++x)
            big.template at<Pixel>(x, y) = value;
    SampleParams p{};
    p.source = big.get();
    p.xRadius = p.yRadius = 40 * kPixel + kPixel / 2;
    Pixel out{};
    ASSERT_EQ(D::area(nullptr, 60 * kPixel, 50 * kPixel, &p, &out), ErrNone);
    EXPECT_EQ(out, value);
    ASSERT_EQ(D::area(nullptr, 60 * kPixel, -kPixel / 2, &p, &out), ErrNone);
    EXPECT_EQ(out, (Pixel{this->channel(0.5 * D::kWhite), value.red, value.green, value.blue}));
}

TYPED_TEST(SamplingTest, RadiiBelowHalfAPixelSampleAsTheSubpixelFilter)
{
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{40000, 90000}, std::pair{-20000, 131072}, std::pair{200000, 1}})
        for (const Fixed r : {0, 1000, -32768, 32768})
            EXPECT_EQ(this->area(x, y, r, r), this->subpixel(x, y)) << x << ", " << y << " radius " << r;
}

TYPED_TEST(SamplingTest, MissingSourcesAndBadCalls)
{
    using D = TypeParam;
    using Pixel = typename D::Pixel;
    Pixel out = pixelOf<D>(1, 1, 1, 1);
    // No source, or one without pixels: the zero pixel, and no failure.
    SampleParams none{};
    EXPECT_EQ(D::subpixel(nullptr, 0, 0, &none, &out), ErrNone);
    EXPECT_EQ(out, Pixel{});
    mh::OwnedWorld empty(0, 5, D::kFormat);
    none.source = empty.get();
    out = pixelOf<D>(1, 1, 1, 1);
    EXPECT_EQ(D::area(nullptr, 0, 0, &none, &out), ErrNone);
    EXPECT_EQ(out, Pixel{});
    // No params, no output pixel, or a source of another depth: refused.
    out = pixelOf<D>(1, 1, 1, 1);
    EXPECT_EQ(D::subpixel(nullptr, 0, 0, nullptr, &out), ErrBadCallbackParam);
    EXPECT_EQ(out, Pixel{});
    EXPECT_EQ(D::area(nullptr, 0, 0, &this->params, nullptr), ErrBadCallbackParam);
    mh::OwnedWorld other(2, 2, D::kFormat == kFormat8 ? kFormat16 : kFormat8);
    SampleParams wrong{};
    wrong.source = other.get();
    out = pixelOf<D>(1, 1, 1, 1);
    EXPECT_EQ(D::subpixel(nullptr, 0, 0, &wrong, &out), ErrBadCallbackParam);
    EXPECT_EQ(out, Pixel{});
}

TEST(FloatSampling, TapsWithoutWeightDoNotLeakNonFiniteNeighbours)
{
    mh::OwnedWorld w(2, 2, kFormatFloat);
    const float inf = std::numeric_limits<float>::infinity();
    w.at<PixelF32>(0, 0) = PixelF32{0.25f, 0.1f, 0.2f, 0.3f};
    w.at<PixelF32>(1, 0) = PixelF32{inf, inf, inf, inf};
    w.at<PixelF32>(0, 1) = PixelF32{inf, inf, inf, inf};
    SampleParams p{};
    p.source = w.get();
    PixelF32 out{};
    ASSERT_EQ(mh::samplingFloatSuite().subpixelSample(nullptr, 0, 0, &p, &out), ErrNone);
    EXPECT_EQ(out, (PixelF32{0.25f, 0.1f, 0.2f, 0.3f}));
    ASSERT_EQ(mh::samplingFloatSuite().areaSample(nullptr, 0, 0, &p, &out), ErrNone);
    EXPECT_EQ(out, (PixelF32{0.25f, 0.1f, 0.2f, 0.3f}));
}

TEST(FloatSampling, StaysFloatBeyondWhite)
{
    mh::OwnedWorld w(2, 1, kFormatFloat);
    w.at<PixelF32>(0, 0) = PixelF32{1.0f, 3.0f, -1.0f, 0.0f};
    w.at<PixelF32>(1, 0) = PixelF32{1.0f, 2.0f, 0.0f, 1.0f / 3.0f};
    SampleParams p{};
    p.source = w.get();
    PixelF32 out{};
    ASSERT_EQ(mh::samplingFloatSuite().subpixelSample(nullptr, kPixel / 2, 0, &p, &out), ErrNone);
    EXPECT_EQ(out, (PixelF32{1.0f, 2.5f, -0.5f, float(0.5 * double(1.0f / 3.0f))}));
}

TEST(IntegerSampling, HalvesRoundUp)
{
    mh::OwnedWorld w8(2, 1, kFormat8);
    w8.at<Pixel8>(0, 0) = Pixel8{0, 0, 1, 254};
    w8.at<Pixel8>(1, 0) = Pixel8{255, 1, 2, 255};
    SampleParams p{};
    p.source = w8.get();
    Pixel8 out8{};
    // Alpha 127.5 rounds up; the transparent pixel lends no colour.
    ASSERT_EQ(mh::subpixelSample8(nullptr, kPixel / 2, 0, &p, &out8), ErrNone);
    EXPECT_EQ(out8, (Pixel8{128, 1, 2, 255}));
    p.xRadius = kPixel;
    ASSERT_EQ(mh::areaSample8(nullptr, kPixel / 2, 0, &p, &out8), ErrNone);
    // The box (-0.5, 1.5) holds both pixels whole: the same halves.
    EXPECT_EQ(out8, (Pixel8{128, 1, 2, 255}));
    // Colour weighted by alpha 1 and 3: (0 + 3 x 2) / 4 and (3 + 3 x 1) / 4 are 1.5, up to 2;
    // 3 x 255 / 4 is 191.25, down to 191. Alpha 2 on the nose.
    w8.at<Pixel8>(0, 0) = Pixel8{1, 0, 3, 0};
    w8.at<Pixel8>(1, 0) = Pixel8{3, 2, 1, 255};
    for (const auto sample : {&mh::subpixelSample8, &mh::areaSample8}) {
        ASSERT_EQ(sample(nullptr, kPixel / 2, 0, &p, &out8), ErrNone);
        EXPECT_EQ(out8, (Pixel8{2, 2, 2, 191}));
    }

    mh::OwnedWorld w16(2, 1, kFormat16);
    w16.at<Pixel16>(0, 0) = Pixel16{0, 32767, 1, 65535};
    w16.at<Pixel16>(1, 0) = Pixel16{32768, 32768, 2, 65535};
    p = SampleParams{};
    p.source = w16.get();
    Pixel16 out16{};
    ASSERT_EQ(mh::subpixelSample16(nullptr, kPixel / 2, 0, &p, &out16), ErrNone);
    EXPECT_EQ(out16, (Pixel16{16384, 32768, 2, 65535}));
    // One alpha in both: the plain average, 32767.5 and 1.5 up.
    w16.at<Pixel16>(0, 0) = Pixel16{32768, 32767, 1, 0};
    w16.at<Pixel16>(1, 0) = Pixel16{32768, 32768, 2, 0};
    ASSERT_EQ(mh::subpixelSample16(nullptr, kPixel / 2, 0, &p, &out16), ErrNone);
    EXPECT_EQ(out16, (Pixel16{32768, 32768, 2, 0}));
}

} // namespace
} // namespace lw::test
