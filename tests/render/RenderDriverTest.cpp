// The render command through the real library and the minimal host: modes, the settled cases,
// the back-page copy and its release order, failure paths, threads and depths.
#include "controls/Controls.h"
#include "minihost/FrameStep.h"
#include "minihost/Iteration.h"
#include "tests/support/LoadedEffect.h"
#include "tests/support/WorldCompare.h"

#include <cmath>
#include <cstring>

namespace lw::test {
namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 72;

// A page with varied colour and an alpha that is not everywhere opaque.
mh::OwnedWorld makePage(PixelFormat format = kFormat8)
{
    mh::OwnedWorld page(kWidth, kHeight, kFormat8);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            page.at<Pixel8>(x, y) = Pixel8{uint8_t(x < 8 ? 128 : 255), uint8_t(x * 255 / kWidth),
                                           uint8_t(y * 255 / kHeight), uint8_t((x * 7 + y * 13) % 256)};
    return convertedTo(std::move(page), format);
}

bool allTransparentZero(const mh::OwnedWorld& w)
{
    const std::size_t rowBytes = std::size_t(w.width()) * std::size_t(pixelBytesOf(w.format()));
    for (int32_t y = 0; y < w.height(); ++y) {
        const auto* row = static_cast<const unsigned char*>(w.world().data) + std::ptrdiff_t(y) * w.world().rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i)
            if (row[i] != 0)
                return false;
    }
    return true;
}

class RenderDriverTest : public EffectTest {
protected:
    void SetUp() override
    {
        setUpEffect();
        host.worldLog.nanFillFloat = true;       // a float pixel the effect forgets shows as NaN
        host.controls.setSlider(kFoldRadius, 8); // small enough beside the page for the back to show
    }

    mh::FrameResult frame(PixelFormat format = kFormat8)
    {
        mh::OwnedWorld page = makePage(format);
        return mh::renderFrame(host, page.world(), format);
    }

    // After every command nothing is held.
    void expectNothingHeld()
    {
        EXPECT_EQ(host.broker.outstanding(), 0);
        EXPECT_EQ(host.broker.mismatched(), 0);
        EXPECT_EQ(host.controlLog.outstanding(), 0);
        EXPECT_EQ(host.worldLog.outstanding(), 0);
    }
};

TEST_F(RenderDriverTest, ZeroOpacityOnBackPageClearsWithoutCheckingOutOrIterating)
{
    host.controls.setSlider(kBackOpacity, 0);
    host.controls.setPopup(kRenderMode, kBackPageOnly);
    mh::OwnedWorld page = makePage();
    mh::OwnedWorld output(kWidth + 2, kHeight + 2, kFormat8);
    std::memset(output.world().data, 0x5A, std::size_t(output.world().rowBytes) * std::size_t(output.height()));
    OutData out{};
    ASSERT_EQ(host.send(HostCommand::Render, out, page.get(), output.get()), ErrNone);
    EXPECT_TRUE(allTransparentZero(output));
    EXPECT_EQ(host.controlLog.checkouts(kBackPage), 0);
    EXPECT_EQ(host.broker.acquired(kIterate8Suite, 1), 0);
    expectNothingHeld();
}

TEST_F(RenderDriverTest, ZeroOpacityRendersFrontAndBackAsFrontPage)
{
    host.controls.setPopup(kRenderMode, kFrontPageOnly);
    const mh::FrameResult front = frame();
    ASSERT_TRUE(front.ok());
    host.controls.setSlider(kBackOpacity, 0);
    host.controls.setPopup(kRenderMode, kFrontAndBackPage);
    const mh::FrameResult zero = frame();
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(samePixels(front.output.world(), zero.output.world()));
    // And the back really would have shown: with opacity the two-sided frame differs.
    host.controls.setSlider(kBackOpacity, 85);
    const mh::FrameResult twoSided = frame();
    EXPECT_FALSE(samePixels(front.output.world(), twoSided.output.world()));
    expectNothingHeld();
}

TEST_F(RenderDriverTest, ANothingFoldedCornerCopiesOrClears)
{
    host.controls.setPoint(kFoldPosition, kWidth, kHeight); // on the bottom right corner
    for (int32_t mode : {kFrontAndBackPage, kFrontPageOnly, kBackPageOnly}) {
        host.controls.setPopup(kRenderMode, mode);
        for (PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
            const mh::FrameResult r = frame(format);
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r.width, kWidth);
            if (mode == kBackPageOnly)
                EXPECT_TRUE(allTransparentZero(r.output)) << mode;
            else
                EXPECT_TRUE(samePixels(r.output.world(), makePage(format).world())) << mode;
        }
    }
    EXPECT_EQ(host.controlLog.checkouts(kBackPage), 0);
    EXPECT_EQ(host.broker.acquired(kIterate8Suite, 1), 0);
    expectNothingHeld();
}

TEST_F(RenderDriverTest, AnUnknownOutputFormatGives516)
{
    mh::OwnedWorld page = makePage();
    mh::OwnedWorld output(4, 4, kFormat8);
    output.world().hostFields[0] = intptr_t(kFormatBad);
    OutData out{};
    EXPECT_EQ(host.send(HostCommand::Render, out, page.get(), output.get()), ErrBadCallbackParam);
    expectNothingHeld();
}

// An iteration suite that notes what is held when the effect starts iterating, then iterates.
struct IterationSpy {
    int backPageHeld = -1;
    int worldsHeld = -1;
};
IterationSpy* gSpy = nullptr;
ErrCode spyIterate8(InData* in, int32_t base, int32_t final, PixelWorld* src, const Rect* area, void* user,
                    IterateKernel<Pixel8> kernel, PixelWorld* dst)
{
    hk::TestHost& h = *hk::testHostOf(in->effectRef);
    gSpy->backPageHeld = h.controlLog.checkouts(kBackPage) - h.controlLog.checkins(kBackPage);
    gSpy->worldsHeld = h.worldLog.outstanding();
    return mh::iterate8Suite().iterate(in, base, final, src, area, user, kernel, dst);
}
const Iterate8Suite1 kSpySuite{&spyIterate8};

TEST_F(RenderDriverTest, ABackPageLayerIsCheckedInBeforeIteratingAndItsCopyDisposedAfter)
{
    IterationSpy spy;
    gSpy = &spy;
    host.broker.offer(kIterate8Suite, kIterateSuiteVersion, &kSpySuite);
    mh::OwnedWorld back(kWidth / 2, kHeight / 2, kFormat8); // another size: the host's copy scales it
    for (int32_t y = 0; y < back.height(); ++y)
        for (int32_t x = 0; x < back.width(); ++x)
            back.at<Pixel8>(x, y) = Pixel8{255, 0, 200, 0};
    host.controls.setLayer(kBackPage, host.controls.addLayer(back.get()));
    const mh::FrameResult withLayer = frame();
    ASSERT_TRUE(withLayer.ok());
    EXPECT_EQ(spy.backPageHeld, 0);
    EXPECT_EQ(spy.worldsHeld, 1);
    EXPECT_EQ(host.worldLog.created(), 1);
    expectNothingHeld();

    // Without a layer the back shows the paper colour, and the checkout is held through the iteration.
    host.controls.setLayer(kBackPage, mh::kNoLayer);
    const mh::FrameResult paper = frame();
    ASSERT_TRUE(paper.ok());
    EXPECT_EQ(spy.backPageHeld, 1);
    EXPECT_EQ(spy.worldsHeld, 0);
    EXPECT_FALSE(samePixels(withLayer.output.world(), paper.output.world()));
    expectNothingHeld();
}

TEST_F(RenderDriverTest, ARefusedIterationSuiteGives516AndGivesEverythingBack)
{
    mh::OwnedWorld back(kWidth, kHeight, kFormat8);
    host.controls.setLayer(kBackPage, host.controls.addLayer(back.get()));
    for (const char* suite : {kIterate8Suite, kIterate16Suite, kIterateFloatSuite}) {
        host.broker.refuse(suite);
    }
    for (PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
        const mh::FrameResult r = frame(format);
        EXPECT_EQ(r.render, ErrBadCallbackParam);
        expectNothingHeld();
    }
    EXPECT_EQ(host.worldLog.created(), 3); // each render made its scratch world and disposed it
    host.broker.refuse(kSamplingFloatSuite);
    host.broker.refuse(kIterateFloatSuite, false);
    EXPECT_EQ(frame(kFormatFloat).render, ErrBadCallbackParam);
    expectNothingHeld();
}

TEST_F(RenderDriverTest, AFailingBackPageCheckoutIsReturned)
{
    host.controlLog.failCheckout(kBackPage, 77);
    EXPECT_EQ(frame().render, 77);
    expectNothingHeld();
}

// Every pixel written: the alpha always, the colours wherever the pixel is not transparent (a
// transparent pixel's colours are left as the host made them).
bool hasUnwrittenPixel(const mh::OwnedWorld& w)
{
    for (int32_t y = 0; y < w.height(); ++y)
        for (int32_t x = 0; x < w.width(); ++x) {
            const PixelF32& p = w.at<PixelF32>(x, y);
            if (std::isnan(p.alpha) || (p.alpha != 0 && (std::isnan(p.red) || std::isnan(p.green) || std::isnan(p.blue))))
                return true;
        }
    return false;
}

TEST_F(RenderDriverTest, OneThreadAndAllThreadsGiveTheSameBytesAtEveryDepth)
{
    for (int32_t mode : {kFrontAndBackPage, kBackPageOnly, kFrontPageOnly}) {
        host.controls.setPopup(kRenderMode, mode);
        for (PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
            host.settings.threads = 1;
            const mh::FrameResult one = frame(format);
            host.settings.threads = 0;
            const mh::FrameResult all = frame(format);
            ASSERT_TRUE(one.ok() && all.ok());
            EXPECT_TRUE(samePixels(one.output.world(), all.output.world())) << mode << " " << format;
            if (format == kFormatFloat) {
                EXPECT_FALSE(hasUnwrittenPixel(all.output));
            }
        }
    }
    expectNothingHeld();
}

// The frame as fractions of white, one channel at a time, for comparing depths.
double channelAt(const mh::OwnedWorld& w, int32_t x, int32_t y, int c)
{
    switch (w.format()) {
    case kFormat8: {
        const Pixel8& p = w.at<Pixel8>(x, y);
        return (c == 0 ? p.alpha : c == 1 ? p.red : c == 2 ? p.green : p.blue) / 255.0;
    }
    case kFormat16: {
        const Pixel16& p = w.at<Pixel16>(x, y);
        return (c == 0 ? p.alpha : c == 1 ? p.red : c == 2 ? p.green : p.blue) / 32768.0;
    }
    default: {
        const PixelF32& p = w.at<PixelF32>(x, y);
        return c == 0 ? p.alpha : c == 1 ? p.red : c == 2 ? p.green : p.blue;
    }
    }
}

TEST_F(RenderDriverTest, TheThreeDepthsAgreeWithinAUnitOfTheCoarserAwayFromEdges)
{
    // Paper on the back, so that the comparison is not dominated by resampled texture, and a light
    // that darkens: the float highlight brightens by design unlike the integer depths' (it is not
    // scaled by the distance to white), so a highlight band would differ on purpose.
    host.controls.setLayer(kBackPage, mh::kNoLayer);
    host.controls.setPopup(kControls, kClassicUi);
    host.controls.setAngle(kFoldDirection, 30);
    host.controls.setAngle(kLightDirection, 210);
    const mh::FrameResult f8 = frame(kFormat8);
    const mh::FrameResult f16 = frame(kFormat16);
    const mh::FrameResult ff = frame(kFormatFloat);
    ASSERT_TRUE(f8.ok() && f16.ok() && ff.ok());
    ASSERT_EQ(f8.width, ff.width);
    // The integer depths truncate toward zero at up to three steps of a back pixel (opacity,
    // shading, compositing), each losing up to one unit of the depth, so three units bound them.
    constexpr double kUnits = 3.0;
    int compared = 0, off8 = 0, off16 = 0;
    double worst8 = 0, worst16 = 0;
    for (int32_t y = 0; y < f8.height; ++y)
        for (int32_t x = 0; x < f8.width; ++x) {
            // Away from edges: the float frame is smooth around the pixel.
            bool smooth = true;
            for (int dy = -1; dy <= 1 && smooth; ++dy)
                for (int dx = -1; dx <= 1 && smooth; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= ff.width || ny >= ff.height) {
                        smooth = false;
                        break;
                    }
                    for (int c = 0; c < 4; ++c)
                        if (!(std::abs(channelAt(ff.output, nx, ny, c) - channelAt(ff.output, x, y, c)) <= 0.1))
                            smooth = false;
                }
            if (!smooth)
                continue;
            ++compared;
            for (int c = 0; c < 4; ++c) {
                const double f = std::min(1.0, channelAt(ff.output, x, y, c)); // float highlights may pass 1
                if (c > 0 && channelAt(ff.output, x, y, 0) == 0)
                    continue; // a transparent pixel's colours are not written
                worst8 = std::max(worst8, std::abs(channelAt(f8.output, x, y, c) - f) * 255);
                worst16 = std::max(worst16, std::abs(channelAt(f16.output, x, y, c) - f) * 32768);
                if (std::abs(channelAt(f8.output, x, y, c) - f) * 255 > kUnits)
                    ++off8;
                if (std::abs(channelAt(f16.output, x, y, c) - f) * 32768 > kUnits)
                    ++off16;
            }
        }
    EXPECT_GT(compared, f8.width * f8.height / 2);
    EXPECT_EQ(off8, 0) << "worst " << worst8 << " units";
    EXPECT_EQ(off16, 0) << "worst " << worst16 << " units";
    expectNothingHeld();
}

} // namespace
} // namespace lw::test
