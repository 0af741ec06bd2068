// Which region a pixel falls in, what each mode draws there, and how the input world is read.
#include "KernelFixture.h"

#include <cmath>

namespace lw::test {
namespace {

template <class Pixel> class KernelRegions : public KernelFixture<Pixel> {
protected:
    KernelRegions() { this->sampler.answerOtherwise(this->backSample(), 0); }

    Pixel backSample() const
    {
        return pixel<Pixel>(this->kWhite, channel<Pixel>(200), channel<Pixel>(150), channel<Pixel>(100));
    }
    Pixel halfCovered() const
    {
        return pixel<Pixel>(typename KernelFixture<Pixel>::Channel(this->kWhite * 0.5), channel<Pixel>(30),
                            channel<Pixel>(60), channel<Pixel>(90));
    }
};
TYPED_TEST_SUITE(KernelRegions, AllDepths);

TYPED_TEST(KernelRegions, BeyondTheCurlIsTransparentWithoutAnyHostCall)
{
    using Pixel = TypeParam;
    // Pixel 90 lies a hair beyond g = -R.
    this->c.foldPoint.x = std::nextafter(100.0, 200.0);
    this->sampler.answerOtherwise(this->backSample(), 55);

    EXPECT_EQ(this->twoSided(90, 50), ErrNone);
    EXPECT_TRUE(this->sampler.calls.empty());
    Pixel expected = this->input.at(90, 50);
    expected.alpha = 0;
    EXPECT_EQ(this->out, expected) << "two-sided keeps the input's colours under alpha 0";

    for (const bool backOnly : {false, true}) {
        SCOPED_TRACE(backOnly ? "Back Page" : "Front Page");
        EXPECT_EQ(backOnly ? this->backPage(90, 50) : this->frontPage(90, 50), ErrNone);
        EXPECT_TRUE(this->sampler.calls.empty());
        Pixel unwritten = untouched<Pixel>();
        unwritten.alpha = 0;
        EXPECT_EQ(this->out, unwritten) << "one-sided writes only the alpha";
    }
}

TYPED_TEST(KernelRegions, OuterEdgeOfTheCurlIsSampledThenFullyFaded)
{
    using Pixel = TypeParam;
    // g = -R exactly: still the curl, but e = 0.
    const Pixel front = pixel<Pixel>(this->kWhite, channel<Pixel>(1), channel<Pixel>(2), channel<Pixel>(3));
    this->sampler.queue(front);
    this->sampler.queue(pixel<Pixel>(0, channel<Pixel>(9), channel<Pixel>(9), channel<Pixel>(9)));
    this->twoSided(90, 50);
    ASSERT_EQ(this->sampler.calls.size(), 3u);
    EXPECT_EQ(this->sampler.calls[0].argument, 1.0);
    Pixel expected = front;
    expected.alpha = 0;
    EXPECT_EQ(this->out, expected);
}

TYPED_TEST(KernelRegions, FrontPageFlatSideIsTheInputLayer)
{
    using Pixel = TypeParam;
    this->c.foldPoint.x = -50.0; // every column of the input world on the flat side
    this->c.lightTerm = 1.0;
    this->c.usePaperColor = true;
    struct At {
        int32_t x, y;
    };
    for (const At p : {At{0, 0}, At{199, 0}, At{0, 119}, At{199, 119}, At{120, 50}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(this->frontPage(p.x, p.y), ErrNone);
        EXPECT_EQ(this->out, this->input.at(p.x, p.y));
    }
    // Just outside the world, where the guard frame lies: transparent, nothing read.
    for (const At p : {At{-1, 50}, At{200, 50}, At{50, -1}, At{50, 120}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_EQ(this->frontPage(p.x, p.y), ErrNone);
        Pixel unwritten = untouched<Pixel>();
        unwritten.alpha = 0;
        EXPECT_EQ(this->out, unwritten);
    }
    EXPECT_TRUE(this->sampler.calls.empty());
}

TYPED_TEST(KernelRegions, FrontPageCurlIsTheFrontSampleAloneUnshaded)
{
    using Pixel = TypeParam;
    this->c.lightTerm = 1.0; // t = 1/3 at pixel 95 lies in the highlight band
    this->c.backOpacity = 0.5;
    this->c.usePaperColor = true;
    const Pixel front = pixel<Pixel>(this->kWhite, channel<Pixel>(10), channel<Pixel>(20), channel<Pixel>(30));
    this->sampler.queue(front);
    this->frontPage(95, 50);
    EXPECT_EQ(this->out, front);
}

TYPED_TEST(KernelRegions, BackPageIsStoredWithoutCompositing)
{
    // Over an opaque input pixel (flat side) and over the front of the curl: the half-covered back
    // sample comes out as it is, not laid over anything.
    for (const int32_t x : {120, 95}) {
        SCOPED_TRACE(x);
        this->sampler.calls.clear();
        this->sampler.queue(this->halfCovered());
        this->backPage(x, 50);
        EXPECT_EQ(this->out, this->halfCovered());
        EXPECT_EQ(this->sampler.callsOf(this->kArea).size() + this->sampler.callsOf(this->kSubpixel).size(), 1u);
    }
}

TYPED_TEST(KernelRegions, BackPageWithoutCoverageStaysTransparent)
{
    using Pixel = TypeParam;
    this->c.usePaperColor = true;
    for (const int32_t x : {120, 95}) {
        SCOPED_TRACE(x);
        this->sampler.queue(pixel<Pixel>(0, channel<Pixel>(1), channel<Pixel>(2), channel<Pixel>(3)), 7);
        EXPECT_EQ(this->backPage(x, 50), 7);
        Pixel unwritten = untouched<Pixel>();
        unwritten.alpha = 0;
        EXPECT_EQ(this->out, unwritten);
    }
}

TYPED_TEST(KernelRegions, FlatSideBeyondTheInputWorldTakesTheBackWhole)
{
    // The output can reach beyond the input layer: there D has alpha 0 and the prepared sample is stored.
    this->sampler.queue(this->halfCovered());
    this->twoSided(200, 50);
    EXPECT_EQ(this->out, this->halfCovered());
}

TYPED_TEST(KernelRegions, FlatSideWithTransparentBackKeepsTheInput)
{
    using Pixel = TypeParam;
    this->sampler.queue(pixel<Pixel>(0, channel<Pixel>(1), channel<Pixel>(2), channel<Pixel>(3)));
    this->twoSided(120, 50);
    EXPECT_EQ(this->out, this->input.at(120, 50));
}

TYPED_TEST(KernelRegions, InputWithoutPixelDataIsNeverRead)
{
    using Pixel = TypeParam;
    PixelWorld empty = *this->input.get();
    empty.data = nullptr;
    this->c.frontSampling.source = &empty;

    this->sampler.queue(this->halfCovered());
    this->twoSided(120, 50);
    EXPECT_EQ(this->out, this->halfCovered()) << "no input pixel under the back";

    this->frontPage(120, 50);
    Pixel unwritten = untouched<Pixel>();
    unwritten.alpha = 0;
    EXPECT_EQ(this->out, unwritten);

    this->twoSided(50, 50);
    EXPECT_EQ(this->out, unwritten) << "outside: nothing to copy";
}

} // namespace
} // namespace lw::test
