// Where the kernels sample, with which radii, through which service, and what they return.
#include "KernelFixture.h"

#include <cmath>
#include <vector>

namespace lw::test {
namespace {

using hk::SampleCall;
using hk::SampleKind;

// Runs its tests once per pixel depth in AllDepths, against a sampler that logs the calls a kernel
// makes and answers from a queue. A test sets up the context, draws one output pixel through
// twoSided, frontPage or backPage, then compares the log. The log grows across draws, so a test
// that draws again must clear it first or its call counts no longer hold.
template <class Pixel> class KernelSampling : public KernelFixture<Pixel> {
};
TYPED_TEST_SUITE(KernelSampling, AllDepths);

// Compares raw 16.16 fixed-point values exactly, so a difference of 1/65536 pixel already fails.
// The source is matched by address, not by content.
void expectSample(const SampleCall& call, SampleKind kind, Fixed x, Fixed y, Fixed xRadius, Fixed yRadius, Fixed area,
                  const PixelWorld* source)
{
    EXPECT_EQ(call.kind, kind);
    EXPECT_EQ(call.x, x);
    EXPECT_EQ(call.y, y);
    EXPECT_EQ(call.xRadius, xRadius);
    EXPECT_EQ(call.yRadius, yRadius);
    EXPECT_EQ(call.area, area);
    EXPECT_EQ(call.source, source);
}

TYPED_TEST(KernelSampling, FlatSideSamplesTheTurnedPartWithTheContextsBackRecord)
{
    // (120, 50): g = 20, wFlat = 71.41592653589794, layer position (48.58407346410206, 50).
    for (const bool twoSided : {true, false}) {
        SCOPED_TRACE(twoSided ? "Front & Back Page" : "Back Page");
        this->sampler.calls.clear();
        twoSided ? this->twoSided(120, 50) : this->backPage(120, 50);
        ASSERT_EQ(this->sampler.calls.size(), 1u);
        // wFlat = 2g + πR = 40 + 31.416, and (120 - 71.416) × 65536 = 3184005.8 truncates to
        // 3184005. Two-sided drawing also logs a single call, since the flat front does not go
        // through the sampler.
        expectSample(this->sampler.calls[0], this->kSubpixel, 3184005, 3276800, 0, 0, 0, this->back.get());
    }
}

TYPED_TEST(KernelSampling, FoldLineItselfIsFlatSide)
{
    // g is exactly 0 here. Treated as curl, it would log an arc sine and two area samples instead.
    this->twoSided(100, 50);
    ASSERT_EQ(this->sampler.calls.size(), 1u);
    EXPECT_EQ(this->sampler.calls[0].kind, this->kSubpixel);
}

TYPED_TEST(KernelSampling, CurlTakesOneArcSineThenFrontAndBackAreaSamples)
{
    // (95, 50): g = -5, t = 0.3333333333345998, wFront = 0.23598775600288224, wBack = 21.17993877989505.
    this->twoSided(95, 50);
    const auto& calls = this->sampler.calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, SampleKind::Asin);
    EXPECT_EQ(calls[0].argument, 0.5);
    // The arc length is 10 × asin(0.5) = 5.236, so the front is displaced by 5.236 - 5 = 0.236,
    // and (95 - 0.236) × 65536 truncates to 6210454. The box is 134164 / 65536 = 2.047 pixels wide
    // and one high; the radii are half of each.
    expectSample(calls[1], this->kArea, 6210454, 3276800, 67082, 32768, 134164, this->input.get());
    // The back is displaced by πR - 5.236 - 5 = 21.180, which gives (95 - 21.180) × 65536,
    // truncated to 4837871.
    expectSample(calls[2], this->kArea, 4837871, 3276800, 67082, 32768, 134164, this->back.get());
    // The radii went into the kernel's own copies only.
    EXPECT_EQ(this->c.frontSampling.xRadius, 0);
    EXPECT_EQ(this->c.frontSampling.area, 0);
    EXPECT_EQ(this->c.backSampling.yRadius, 0);
    EXPECT_EQ(this->c.backSampling.area, 0);
}

TYPED_TEST(KernelSampling, OneSidedCurlTakesOnlyItsOwnSide)
{
    this->frontPage(95, 50);
    ASSERT_EQ(this->sampler.calls.size(), 2u);
    EXPECT_EQ(this->sampler.calls[0].kind, SampleKind::Asin);
    expectSample(this->sampler.calls[1], this->kArea, 6210454, 3276800, 67082, 32768, 134164, this->input.get());

    this->sampler.calls.clear();
    this->backPage(95, 50);
    ASSERT_EQ(this->sampler.calls.size(), 2u);
    EXPECT_EQ(this->sampler.calls[0].kind, SampleKind::Asin);
    expectSample(this->sampler.calls[1], this->kArea, 4837871, 3276800, 67082, 32768, 134164, this->back.get());
}

TYPED_TEST(KernelSampling, JustBelowTheFoldLineTheBoxIsOnePixel)
{
    // Moving the fold instead of the pixel gives g = -1e-9, which is still curl, so two area
    // samples are due.
    this->c.foldPoint.x = 95.000000001;
    this->twoSided(95, 50);
    const auto areas = this->sampler.callsOf(this->kArea);
    ASSERT_EQ(areas.size(), 2u);
    for (const SampleCall& call : areas) {
        EXPECT_EQ(call.xRadius, 32768);
        EXPECT_EQ(call.yRadius, 32768);
        EXPECT_EQ(call.area, 65536);
    }
}

TYPED_TEST(KernelSampling, BelowHighQualityTheContextsRadiiGoOut)
{
    this->inData.quality = 0;
    // Six different numbers, so a swapped field or side shows. The positions stay those of the
    // high-quality curl.
    this->c.frontSampling.xRadius = 11;
    this->c.frontSampling.yRadius = 12;
    this->c.frontSampling.area = 13;
    this->c.backSampling.xRadius = 21;
    this->c.backSampling.yRadius = 22;
    this->c.backSampling.area = 23;
    this->twoSided(95, 50);
    const auto areas = this->sampler.callsOf(this->kArea);
    ASSERT_EQ(areas.size(), 2u);
    expectSample(areas[0], this->kArea, 6210454, 3276800, 11, 12, 13, this->input.get());
    expectSample(areas[1], this->kArea, 4837871, 3276800, 21, 22, 23, this->back.get());
}

TYPED_TEST(KernelSampling, OriginOffsetsAndPixelScaleMoveTheSamplePosition)
{
    // Each case puts output pixel (x, y) on the layer point (120, 50).
    struct Case {
        const char* what;
        int32_t offsetX, offsetY;
        double unitsPerPixelX, unitsPerPixelY, pixelsPerUnitFixedX, pixelsPerUnitFixedY;
        int32_t x, y;
        Fixed sampleX, sampleY;
    };
    // First case: 140 - 20 = 120 and 40 + 10 = 50, the offset being the negated origin. At half
    // resolution 60 × 2 = 120 and 25 × 2 = 50, and the sample goes back to pixels as 48.584 ×
    // 32768, truncated to 1592002. Pixel aspect 2 scales x alone.
    const Case cases[] = {
        {"output origin (20, -10)", -20, 10, 1.0, 1.0, 65536.0, 65536.0, 140, 40, 3184005, 3276800},
        {"half resolution", 0, 0, 2.0, 2.0, 32768.0, 32768.0, 60, 25, 1592002, 1638400},
        {"pixel aspect 2", 0, 0, 2.0, 1.0, 32768.0, 65536.0, 60, 50, 1592002, 3276800},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        this->c.originOffsetX = k.offsetX;
        this->c.originOffsetY = k.offsetY;
        this->c.unitsPerPixelX = k.unitsPerPixelX;
        this->c.unitsPerPixelY = k.unitsPerPixelY;
        this->c.pixelsPerUnitFixedX = k.pixelsPerUnitFixedX;
        this->c.pixelsPerUnitFixedY = k.pixelsPerUnitFixedY;
        this->sampler.calls.clear();
        this->twoSided(k.x, k.y);
        ASSERT_EQ(this->sampler.calls.size(), 1u);
        EXPECT_EQ(this->sampler.calls[0].x, k.sampleX);
        EXPECT_EQ(this->sampler.calls[0].y, k.sampleY);
    }
}

TYPED_TEST(KernelSampling, ReturnsTheResultOfItsSamples)
{
    using Pixel = TypeParam;
    // Full alpha lets the back sample cover the front, and unequal colours would reveal a mixed-up
    // channel.
    const Pixel opaque = pixel<Pixel>(this->kWhite, channel<Pixel>(40), channel<Pixel>(50), channel<Pixel>(60));
    enum Mode { kTwoSided, kFrontPage, kBackPage };
    struct Case {
        const char* what;
        Mode mode;
        int32_t x;
        std::vector<ErrCode> results; ///< of the samples, in call order
        ErrCode expected;
    };
    // The front's error wins in a two-sided curl: {7, 9} gives 7, and the back's 9 comes through
    // only when the front returned 0.
    const Case cases[] = {
        {"two-sided flat side", kTwoSided, 120, {7}, 7},
        {"two-sided curl, front fails", kTwoSided, 95, {7, 0}, 7},
        {"two-sided curl, back fails", kTwoSided, 95, {0, 9}, 9},
        {"two-sided curl, both fail: the front's", kTwoSided, 95, {7, 9}, 7},
        {"front page flat side: nothing sampled", kFrontPage, 120, {}, 0},
        {"front page curl", kFrontPage, 95, {7}, 7},
        {"back page flat side", kBackPage, 120, {9}, 9},
        {"back page curl", kBackPage, 95, {9}, 9},
        {"outside", kTwoSided, 80, {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        this->sampler.calls.clear();
        this->sampler.replies.clear();
        for (const ErrCode r : k.results)
            this->sampler.queue(opaque, r);
        this->sampler.answerOtherwise(opaque, 55); // a call the case does not expect fails visibly
        const ErrCode result = k.mode == kTwoSided    ? this->twoSided(k.x, 50)
                               : k.mode == kFrontPage ? this->frontPage(k.x, 50)
                                                      : this->backPage(k.x, 50);
        EXPECT_EQ(result, k.expected);
        // An empty queue proves that the back sample was still taken after the front had failed.
        EXPECT_TRUE(this->sampler.replies.empty());
        // A failed sample still finishes the pixel with what the sampler left.
        if (!k.results.empty()) {
            EXPECT_EQ(this->out, opaque);
        }
    }
}

TEST(KernelCurlFraction, UsesTheRoundedQuarterTurnFactor)
{
    hk::RecordingSampler sampler;
    // At the outer edge the rounded 2/pi makes t slightly above 1.
    EXPECT_EQ(curlFraction(-10.0, 1.0 / 10.0, sampler.utils()->asin), 1.0000000000037992);
    // asin(0.5) × 0.63661977237 gives slightly more than 1/3. The exact comparison pins that
    // rounded factor; a more precise 2/π would fail.
    EXPECT_EQ(curlFraction(-5.0, 1.0 / 10.0, sampler.utils()->asin), 0.3333333333345998);
    EXPECT_EQ(curlFraction(0.0, 1.0 / 10.0, sampler.utils()->asin), 0.0);
}

TEST(KernelFixedPosition, TruncatesTowardZeroAndHoldsAtTheRangeEnds)
{
    EXPECT_EQ(truncToFixed(3184005.9), 3184005);
    EXPECT_EQ(truncToFixed(-3184005.9), -3184005);
    // Truncation alone brings this back into range, whereas 1e300 must be clamped, because
    // converting an out-of-range double to an integer is undefined.
    EXPECT_EQ(truncToFixed(2147483647.5), 2147483647);
    EXPECT_EQ(truncToFixed(-2147483648.5), -2147483647 - 1);
    EXPECT_EQ(truncToFixed(1e300), 2147483647);
    EXPECT_EQ(truncToFixed(-1e300), -2147483647 - 1);
    // NaN compares false with both range ends, so clamping by comparison alone would not catch it.
    EXPECT_EQ(truncToFixed(std::nan("")), 0);
}

} // namespace
} // namespace lw::test
