// The numbers of back opacity, paper colour, highlight, darkening and edge fade at each depth.
#include "KernelFixture.h"

#include <cmath>

namespace lw::test {
namespace {

class Kernel8 : public KernelFixture<Pixel8> {};
class Kernel16 : public KernelFixture<Pixel16> {};
class KernelFloat : public KernelFixture<PixelF32> {};

// Highlight: lightTerm 1 at t = 0.4 gives m = 0.699999988079071. An opaque front under an opaque back
// leaves the shaded back sample as the result at every depth.
TEST_F(Kernel16, HighlightAtTheMiddleOfTheBand)
{
    c.lightTerm = 1.0;
    c.foldPoint.x = 100.0 + 10.0 * std::sin(0.4 / 0.63661977237);
    ASSERT_NEAR(curlFraction(100.0 - c.foldPoint.x, c.invRadius, std::asin), 0.4, 1e-12);
    sampler.queue(Pixel16{32768, 32768, 32768, 32768});
    sampler.queue(Pixel16{32768, 0, 16384, 8});
    twoSided(100, 50);
    // Blue: 32760 x m rounds to 22932 in single precision, so 8 becomes 22940 (22939 in double).
    EXPECT_EQ(out, (Pixel16{32768, 22937, 27852, 22940}));
}

TEST_F(Kernel8, HighlightAtTheMiddleOfTheBand)
{
    c.lightTerm = 1.0;
    c.foldPoint.x = 100.0 + 10.0 * std::sin(0.4 / 0.63661977237);
    sampler.queue(Pixel8{255, 255, 255, 255});
    sampler.queue(Pixel8{255, 0, 255, 0});
    twoSided(100, 50);
    EXPECT_EQ(out, (Pixel8{255, 178, 255, 178}));
}

TEST_F(KernelFloat, HighlightAddsWithoutLimit)
{
    c.lightTerm = 1.0;
    c.foldPoint.x = 100.0 + 10.0 * std::sin(0.4 / 0.63661977237);
    sampler.queue(PixelF32{1.0f, 1.0f, 1.0f, 1.0f});
    sampler.queue(PixelF32{1.0f, 0.5f, 1.0f, 0.0f});
    twoSided(100, 50);
    EXPECT_EQ(double(out.red), 1.2000000476837158);
    EXPECT_EQ(double(out.green), double(1.0f + 0.699999988079071f));
    EXPECT_EQ(double(out.blue), double(0.699999988079071f));
    EXPECT_EQ(out.alpha, 1.0f);
}

TEST_F(Kernel16, HighlightOnlyInsideTheBandAndOnlyOnTheCurl)
{
    c.lightTerm = 1.0;
    // The band is |t - 0.4| < 0.2091650066335189.
    struct Case {
        double t;
        bool lit;
    };
    for (const Case k : {Case{0.19, false}, Case{0.2, true}, Case{0.6, true}, Case{0.61, false}}) {
        SCOPED_TRACE(k.t);
        c.foldPoint.x = 100.0 + 10.0 * std::sin(k.t / 0.63661977237);
        sampler.queue(Pixel16{32768, 32768, 32768, 32768});
        sampler.queue(Pixel16{32768, 0, 0, 0});
        twoSided(100, 50);
        EXPECT_EQ(out.red != 0, k.lit);
    }
    c.foldPoint.x = 100.0;
    sampler.queue(Pixel16{32768, 0, 0, 0});
    twoSided(120, 50);
    EXPECT_EQ(out, (Pixel16{32768, 0, 0, 0})) << "the flat side is not shaded";
}

TEST_F(Kernel16, DarkeningTowardTheOuterEdge)
{
    c.lightTerm = -1.0;
    struct Case {
        int32_t x;
        uint16_t value;
        uint16_t alpha;
    };
    // g = -R (faded out entirely, colours still shaded) and g = -R / 2.
    for (const Case k : {Case{90, 16384, 0}, Case{95, 28672, 32768}}) {
        SCOPED_TRACE(k.x);
        sampler.queue(Pixel16{32768, 32768, 32768, 32768});
        sampler.queue(Pixel16{32768, 32768, 32768, 32768});
        twoSided(k.x, 50);
        EXPECT_EQ(out, (Pixel16{k.alpha, k.value, k.value, k.value}));
    }
    c.lightTerm = 0.0;
    sampler.queue(Pixel16{32768, 32768, 32768, 32768});
    backPage(90, 50);
    EXPECT_EQ(out, (Pixel16{0, 32768, 32768, 32768})) << "no light, no change";
}

TEST_F(Kernel8, DarkeningAtTheOuterEdge)
{
    c.lightTerm = -1.0;
    sampler.queue(Pixel8{255, 255, 255, 255});
    backPage(90, 50);
    EXPECT_EQ(out, (Pixel8{0, 127, 127, 127}));
}

TEST_F(KernelFloat, DarkeningAtTheOuterEdge)
{
    c.lightTerm = -1.0;
    sampler.queue(PixelF32{1.0f, 1.0f, 0.5f, 0.0f});
    backPage(90, 50);
    EXPECT_EQ(out, (PixelF32{0.0f, 0.5f, 0.25f, 0.0f}));
}

TEST_F(Kernel16, BackOpacity)
{
    c.backOpacity = 0.85;
    sampler.queue(Pixel16{32768, 1, 2, 3});
    backPage(120, 50);
    EXPECT_EQ(out, (Pixel16{27852, 1, 2, 3}));
}

TEST_F(Kernel8, BackOpacity)
{
    c.backOpacity = 0.85;
    sampler.queue(Pixel8{255, 1, 2, 3});
    backPage(120, 50);
    EXPECT_EQ(out, (Pixel8{216, 1, 2, 3}));
}

TEST_F(KernelFloat, BackOpacityInSinglePrecision)
{
    c.backOpacity = 0.85;
    sampler.queue(PixelF32{1.0f, 0.1f, 0.2f, 0.3f});
    backPage(120, 50);
    EXPECT_EQ(out, (PixelF32{0.85f, 0.1f, 0.2f, 0.3f}));
    // Formed in double, then rounded: 0.3f * 0.85f would give 0.2550000250339508.
    sampler.queue(PixelF32{0.3f, 0.1f, 0.2f, 0.3f});
    backPage(120, 50);
    EXPECT_EQ(double(out.alpha), 0.2549999952316284);
}

TEST_F(Kernel8, PaperColourShapedByTheSampleAlpha)
{
    c.usePaperColor = true;
    c.paperColor = Pixel8{0, 196, 196, 180}; // its own alpha plays no part
    c.backOpacity = 0.85;
    sampler.queue(Pixel8{255, 1, 2, 3});
    backPage(120, 50);
    EXPECT_EQ(out, (Pixel8{216, 196, 196, 180}));

    input.at(120, 50) = Pixel8{255, 0, 0, 0};
    sampler.queue(Pixel8{255, 1, 2, 3});
    twoSided(120, 50);
    EXPECT_EQ(out, (Pixel8{255, 166, 166, 152}));
}

TEST_F(Kernel16, EdgeFade)
{
    // g = -R + 0.5: e = 0.3536067892503536.
    c.foldPoint.x = 109.5;
    sampler.queue(Pixel16{32768, 5, 6, 7});
    frontPage(100, 50);
    EXPECT_EQ(out, (Pixel16{11586, 5, 6, 7}));

    sampler.queue(Pixel16{32768, 5, 6, 7});
    sampler.queue(Pixel16{0, 1, 1, 1});
    twoSided(100, 50);
    EXPECT_EQ(out, (Pixel16{11586, 5, 6, 7}));
}

TEST_F(Kernel8, EdgeFade)
{
    c.foldPoint.x = 109.5;
    sampler.queue(Pixel8{255, 5, 6, 7});
    frontPage(100, 50);
    EXPECT_EQ(out, (Pixel8{90, 5, 6, 7}));
}

TEST_F(KernelFloat, EdgeFadeInSinglePrecision)
{
    c.foldPoint.x = 109.5;
    sampler.queue(PixelF32{1.0f, 0.5f, 0.5f, 0.5f});
    frontPage(100, 50);
    EXPECT_EQ(out, (PixelF32{float(0.3536067892503536), 0.5f, 0.5f, 0.5f}));
}

} // namespace
} // namespace lw::test
