// The numbers of back opacity, paper colour, highlight, darkening and edge fade at each depth.
#include "KernelFixture.h"

#include <cmath>

namespace lw::test {
namespace {

template <class Pixel> struct SampleCase {
    Pixel sample;
    Pixel expected;
};

// What each behaviour is fed and gives at one depth, in that depth's own numbers.
template <class Pixel> struct Shading;

template <> struct Shading<Pixel8> {
    // Highlight at t = 0.4: toward white by m = 0.699999988079071, truncated.
    static constexpr SampleCase<Pixel8> kHighlight{{255, 0, 255, 0}, {255, 178, 255, 178}};
    // Darkening of opaque white over opaque white at g = -R / 2 (f = 0.875) and at g = -R (f = 0.5,
    // where the edge fade leaves no alpha), and of one back sample alone at g = -R.
    static constexpr Pixel8 kDarkHalfway{255, 223, 223, 223};
    static constexpr Pixel8 kDarkAtTheEdge{0, 127, 127, 127};
    static constexpr SampleCase<Pixel8> kDarkBackAtTheEdge{{255, 255, 255, 255}, {0, 127, 127, 127}};
    // Back opacity 0.85, the product truncated.
    static constexpr SampleCase<Pixel8> kOpacity[] = {{{255, 1, 2, 3}, {216, 1, 2, 3}}};
    // Edge fade at g = -R + 0.5: e = 0.3536067892503536, the product truncated.
    static constexpr SampleCase<Pixel8> kFade{{255, 5, 6, 7}, {90, 5, 6, 7}};
};

template <> struct Shading<Pixel16> {
    // Blue: 32760 x m rounds to 22932 in single precision, so 8 becomes 22940 (22939 in double).
    static constexpr SampleCase<Pixel16> kHighlight{{32768, 0, 16384, 8}, {32768, 22937, 27852, 22940}};
    static constexpr Pixel16 kDarkHalfway{32768, 28672, 28672, 28672};
    static constexpr Pixel16 kDarkAtTheEdge{0, 16384, 16384, 16384};
    static constexpr SampleCase<Pixel16> kDarkBackAtTheEdge{{32768, 32768, 16384, 1}, {0, 16384, 8192, 0}};
    static constexpr SampleCase<Pixel16> kOpacity[] = {{{32768, 1, 2, 3}, {27852, 1, 2, 3}}};
    static constexpr SampleCase<Pixel16> kFade{{32768, 5, 6, 7}, {11586, 5, 6, 7}};
};

template <> struct Shading<PixelF32> {
    // The float highlight adds k without limit: red passes 1.
    static constexpr SampleCase<PixelF32> kHighlight{
        {1.0f, 0.5f, 1.0f, 0.0f}, {1.0f, float(1.2000000476837158), 1.0f + 0.699999988079071f, 0.699999988079071f}};
    static constexpr PixelF32 kDarkHalfway{1.0f, 0.875f, 0.875f, 0.875f};
    static constexpr PixelF32 kDarkAtTheEdge{0.0f, 0.5f, 0.5f, 0.5f};
    static constexpr SampleCase<PixelF32> kDarkBackAtTheEdge{{1.0f, 1.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.25f, 0.0f}};
    // In single precision, formed in double then rounded: 0.3f * 0.85f would give 0.2550000250339508.
    static constexpr SampleCase<PixelF32> kOpacity[] = {
        {{1.0f, 0.1f, 0.2f, 0.3f}, {0.85f, 0.1f, 0.2f, 0.3f}},
        {{0.3f, 0.1f, 0.2f, 0.3f}, {float(0.2549999952316284), 0.1f, 0.2f, 0.3f}},
    };
    static constexpr SampleCase<PixelF32> kFade{{1.0f, 0.5f, 0.5f, 0.5f},
                                                {float(0.3536067892503536), 0.5f, 0.5f, 0.5f}};
};

template <class Pixel> class KernelShading : public KernelFixture<Pixel> {
protected:
    Pixel white() const { return pixel<Pixel>(this->kWhite, this->kWhite, this->kWhite, this->kWhite); }
    Pixel opaqueBlack() const { return pixel<Pixel>(this->kWhite, 0, 0, 0); }
};
TYPED_TEST_SUITE(KernelShading, AllDepths);

// An opaque front under an opaque back leaves the shaded back sample as the result at every depth.
TYPED_TEST(KernelShading, HighlightAtTheMiddleOfTheBand)
{
    const auto& k = Shading<TypeParam>::kHighlight;
    this->c.lightTerm = 1.0;
    this->c.foldPoint.x = 100.0 + 10.0 * std::sin(0.4 / 0.63661977237);
    ASSERT_NEAR(curlFraction(100.0 - this->c.foldPoint.x, this->c.invRadius, std::asin), 0.4, 1e-12);
    this->sampler.queue(this->white());
    this->sampler.queue(k.sample);
    this->twoSided(100, 50);
    EXPECT_EQ(this->out, k.expected);
}

TYPED_TEST(KernelShading, HighlightOnlyInsideTheBandAndOnlyOnTheCurl)
{
    this->c.lightTerm = 1.0;
    // The band is |t - 0.4| < 0.2091650066335189.
    struct Case {
        double t;
        bool lit;
    };
    for (const Case k : {Case{0.19, false}, Case{0.2, true}, Case{0.6, true}, Case{0.61, false}}) {
        SCOPED_TRACE(k.t);
        this->c.foldPoint.x = 100.0 + 10.0 * std::sin(k.t / 0.63661977237);
        this->sampler.queue(this->white());
        this->sampler.queue(this->opaqueBlack());
        this->twoSided(100, 50);
        EXPECT_EQ(this->out.red != 0, k.lit);
    }
    this->c.foldPoint.x = 100.0;
    this->sampler.queue(this->opaqueBlack());
    this->twoSided(120, 50);
    EXPECT_EQ(this->out, this->opaqueBlack()) << "the flat side is not shaded";
}

TYPED_TEST(KernelShading, DarkeningTowardTheOuterEdge)
{
    using S = Shading<TypeParam>;
    this->c.lightTerm = -1.0;
    struct Case {
        int32_t x;
        TypeParam expected;
    };
    // g = -R / 2, and g = -R (faded out entirely, colours still shaded).
    for (const Case k : {Case{95, S::kDarkHalfway}, Case{90, S::kDarkAtTheEdge}}) {
        SCOPED_TRACE(k.x);
        this->sampler.queue(this->white());
        this->sampler.queue(this->white());
        this->twoSided(k.x, 50);
        EXPECT_EQ(this->out, k.expected);
    }
    this->sampler.queue(S::kDarkBackAtTheEdge.sample);
    this->backPage(90, 50);
    EXPECT_EQ(this->out, S::kDarkBackAtTheEdge.expected) << "each channel scaled on its own";

    this->c.lightTerm = 0.0;
    this->sampler.queue(this->white());
    this->backPage(90, 50);
    TypeParam unshaded = this->white();
    unshaded.alpha = 0;
    EXPECT_EQ(this->out, unshaded) << "no light, no change";
}

TYPED_TEST(KernelShading, BackOpacity)
{
    this->c.backOpacity = 0.85;
    for (const auto& k : Shading<TypeParam>::kOpacity) {
        this->sampler.queue(k.sample);
        this->backPage(120, 50);
        EXPECT_EQ(this->out, k.expected);
    }
}

TYPED_TEST(KernelShading, EdgeFade)
{
    const auto& k = Shading<TypeParam>::kFade;
    // g = -R + 0.5, on the front page alone and under a back without coverage.
    this->c.foldPoint.x = 109.5;
    this->sampler.queue(k.sample);
    this->frontPage(100, 50);
    EXPECT_EQ(this->out, k.expected);

    this->sampler.queue(k.sample);
    this->sampler.queue(pixel<TypeParam>(0, channel<TypeParam>(1), channel<TypeParam>(1), channel<TypeParam>(1)));
    this->twoSided(100, 50);
    EXPECT_EQ(this->out, k.expected);
}

class Kernel8 : public KernelFixture<Pixel8> {};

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

} // namespace
} // namespace lw::test
