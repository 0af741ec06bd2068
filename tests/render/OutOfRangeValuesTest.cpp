// The render through the real library on values no valid host sends: a radius of 0 or below, zero
// and negative scale factors, an opacity above 100, popup values outside their choices, and extent
// rectangles and origins at the ends of the 32-bit range.
#include "controls/Controls.h"
#include "host/Units.h"
#include "minihost/FrameStep.h"
#include "minihost/Iteration.h"
#include "tests/support/LoadedEffect.h"
#include "tests/support/WorldCompare.h"

#include <climits>
#include <cstring>
#include <vector>

namespace lw::test {
namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 72;
constexpr PixelFormat kFormats[] = {kFormat8, kFormat16, kFormatFloat};

// A page whose every pixel differs from its neighbours and none is transparent.
mh::OwnedWorld makePage(PixelFormat format)
{
    mh::OwnedWorld page(kWidth, kHeight, kFormat8);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            page.at<Pixel8>(x, y) = Pixel8{uint8_t(x < 8 ? 128 : 255), uint8_t(x * 255 / kWidth),
                                           uint8_t(y * 255 / kHeight), uint8_t((x * 7 + y * 13) % 256)};
    return convertedTo(std::move(page), format);
}

const unsigned char* pixelAt(const PixelWorld& w, int32_t x, int32_t y)
{
    const int32_t size = pixelBytesOf(mh::formatOf(w));
    return static_cast<const unsigned char*>(w.data) + std::ptrdiff_t(y) * w.rowBytes + std::ptrdiff_t(x) * size;
}

bool samePixel(const PixelWorld& a, int32_t ax, int32_t ay, const PixelWorld& b, int32_t bx, int32_t by)
{
    return std::memcmp(pixelAt(a, ax, ay), pixelAt(b, bx, by), std::size_t(pixelBytesOf(mh::formatOf(a)))) == 0;
}

// The alpha of every pixel is zero (its colours may be whatever the host started them as).
bool allClear(const PixelWorld& w)
{
    const PixelFormat format = mh::formatOf(w);
    for (int32_t y = 0; y < w.height; ++y)
        for (int32_t x = 0; x < w.width; ++x) {
            const unsigned char* p = pixelAt(w, x, y);
            const bool clear = format == kFormat8    ? p[0] == 0
                               : format == kFormat16 ? reinterpret_cast<const Pixel16*>(p)->alpha == 0
                                                     : reinterpret_cast<const PixelF32*>(p)->alpha == 0.0f;
            if (!clear)
                return false;
        }
    return true;
}

class OutOfRangeRenderTest : public EffectTest {
protected:
    void SetUp() override
    {
        setUpEffect();
        // A horizontal fold at y = 40, everything below it turned up; the back shows the page itself.
        host.controls.setPopup(kControls, kClassicUi);
        host.controls.setAngle(kFoldDirection, 0);
        host.controls.setPoint(kFoldPosition, 48, 40);
        host.controls.setSlider(kFoldRadius, 8);
    }

    mh::FrameResult frame(PixelFormat format)
    {
        mh::OwnedWorld page = makePage(format);
        mh::FrameResult r = mh::renderFrame(host, page.world(), format);
        EXPECT_TRUE(r.ok());
        expectNothingHeld();
        return r;
    }

    void rawSlider(int32_t index, Fixed value)
    {
        ParamValue v{};
        v.slider.value = value;
        host.controlLog.setRaw(index, v);
    }
    void rawPopup(int32_t index, int32_t value)
    {
        ParamValue v{};
        v.popup.value = value;
        host.controlLog.setRaw(index, v);
    }

    void expectNothingHeld()
    {
        EXPECT_EQ(host.broker.outstanding(), 0);
        EXPECT_EQ(host.broker.mismatched(), 0);
        EXPECT_EQ(host.controlLog.outstanding(), 0);
        EXPECT_EQ(host.worldLog.outstanding(), 0);
    }
};

// A radius of 0 leaves no curl: the turned part lies mirrored over the flat side, and nothing of
// the sheet lies below the fold line.
TEST_F(OutOfRangeRenderTest, AZeroRadiusCreasesTheSheetFlat)
{
    host.controls.setPopup(kRenderMode, kBackPageOnly);
    host.controls.setSlider(kBackOpacity, 100);
    for (const PixelFormat format : kFormats) {
        SCOPED_TRACE(format);
        host.controlLog.clearRaw(kFoldRadius);
        host.controls.setSlider(kFoldRadius, 8);
        const mh::FrameResult curled = frame(format);
        rawSlider(kFoldRadius, 0);
        const mh::FrameResult creased = frame(format);
        ASSERT_EQ(creased.width, kWidth + 2);
        ASSERT_EQ(creased.height, 42);
        EXPECT_NE(curled.height, creased.height);

        const mh::OwnedWorld page = makePage(format);
        const PixelWorld& out = creased.output.world();
        int mismatched = 0;
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Row y shows the back of row 80 - y, its mirror about the fold line.
                const int32_t mirror = 80 - y;
                if (mirror >= 40 && mirror < kHeight)
                    mismatched += !samePixel(out, x, y, page.world(), x, mirror);
            }
        EXPECT_EQ(mismatched, 0);
        PixelWorld above = out;
        above.height = 9; // rows 0 to 8 mirror rows past the layer's bottom
        EXPECT_TRUE(allClear(above));
        PixelWorld below = out;
        below.data = const_cast<unsigned char*>(pixelAt(out, 0, 41));
        below.height = 1; // the row below the fold line
        EXPECT_TRUE(allClear(below));
    }
}

TEST_F(OutOfRangeRenderTest, ANegativeRadiusRendersAsZero)
{
    for (const PixelFormat format : kFormats) {
        SCOPED_TRACE(format);
        rawSlider(kFoldRadius, 0);
        const mh::FrameResult zero = frame(format);
        for (const Fixed radius : {toFixed(-8), INT_MIN}) {
            rawSlider(kFoldRadius, radius);
            EXPECT_TRUE(samePixels(frame(format).output.world(), zero.output.world())) << radius;
        }
    }
}

// Frame setup keeps the layer's size for these; the render leaves the layer as it is, as when
// nothing is folded: copied, or cleared for "Back Page".
TEST_F(OutOfRangeRenderTest, ZeroAndNegativeScaleFactorsLeaveTheSheetUnturned)
{
    const Ratio bad[] = {{1, 0}, {0, 1}, {-1, 2}, {0, 0}};
    for (const PixelFormat format : {kFormat8, kFormatFloat})
        for (const Ratio r : bad)
            for (int which = 0; which < 3; ++which) {
                SCOPED_TRACE(testing::Message() << format << ": " << r.num << "/" << r.den << " in factor " << which);
                host.settings.downsampleX = host.settings.downsampleY = host.settings.pixelAspect = {1, 1};
                (which == 0   ? host.settings.downsampleX
                 : which == 1 ? host.settings.downsampleY
                              : host.settings.pixelAspect) = r;
                host.broker.resetCounts();
                host.controlLog.resetCounts();
                host.controls.setPopup(kRenderMode, kFrontAndBackPage);
                EXPECT_TRUE(samePixels(frame(format).output.world(), makePage(format).world()));
                host.controls.setPopup(kRenderMode, kBackPageOnly);
                EXPECT_TRUE(allClear(frame(format).output.world()));
                EXPECT_EQ(host.controlLog.checkouts(kBackPage), 0);
                EXPECT_EQ(host.broker.acquired(kIterate8Suite, 1) + host.broker.acquired(kIterateFloatSuite, 1), 0);
            }
}

// An integer alpha times an opacity above 1 would wrap around.
TEST_F(OutOfRangeRenderTest, AnOpacityAbove100DrawsAs100)
{
    for (const PixelFormat format : kFormats) {
        SCOPED_TRACE(format);
        host.controlLog.clearRaw(kBackOpacity);
        host.controls.setSlider(kBackOpacity, 100);
        const mh::FrameResult full = frame(format);
        host.controls.setSlider(kBackOpacity, 50);
        ASSERT_FALSE(samePixels(frame(format).output.world(), full.output.world()));
        for (const Fixed opacity : {toFixed(200), INT_MAX}) {
            rawSlider(kBackOpacity, opacity);
            EXPECT_TRUE(samePixels(frame(format).output.world(), full.output.world())) << opacity;
        }
    }
}

TEST_F(OutOfRangeRenderTest, RenderValuesOutsideTheChoicesDrawFrontAndBack)
{
    for (const PixelFormat format : kFormats) {
        SCOPED_TRACE(format);
        host.controlLog.clearRaw(kRenderMode);
        host.controls.setPopup(kRenderMode, kFrontAndBackPage);
        const mh::FrameResult both = frame(format);
        host.controls.setPopup(kRenderMode, kFrontPageOnly);
        ASSERT_FALSE(samePixels(frame(format).output.world(), both.output.world()));
        for (const int32_t mode : {0, 4, 7, -1, INT_MIN}) {
            rawPopup(kRenderMode, mode);
            EXPECT_TRUE(samePixels(frame(format).output.world(), both.output.world())) << mode;
        }
    }
}

TEST_F(OutOfRangeRenderTest, ControlsValuesOutsideTheChoicesFoldByDirection)
{
    for (const PixelFormat format : kFormats) {
        SCOPED_TRACE(format);
        host.controlLog.clearRaw(kControls);
        host.controls.setPopup(kControls, kClassicUi);
        const mh::FrameResult classic = frame(format);
        host.controls.setPopup(kControls, kBottomRightCorner);
        ASSERT_FALSE(samePixels(frame(format).output.world(), classic.output.world()));
        for (const int32_t mode : {0, int32_t(kControlsSeparator), 7, -1, INT_MAX}) {
            rawPopup(kControls, mode);
            EXPECT_TRUE(samePixels(frame(format).output.world(), classic.output.world())) << mode;
        }
    }
}

// Notes the progress final the effect asks for, then iterates as the host does.
std::vector<int32_t>* gFinals = nullptr;
ErrCode recordingIterate8(InData* in, int32_t base, int32_t final, PixelWorld* src, const Rect* area, void* user,
                          IterateKernel<Pixel8> kernel, PixelWorld* dst)
{
    gFinals->push_back(final);
    return mh::iterate8Suite().iterate(in, base, final, src, area, user, kernel, dst);
}
const Iterate8Suite1 kRecordingIterate8{&recordingIterate8};

TEST_F(OutOfRangeRenderTest, AnExtentTallerThan32BitsAsksForTheLargestProgress)
{
    std::vector<int32_t> finals;
    gFinals = &finals;
    host.broker.offer(kIterate8Suite, kIterateSuiteVersion, &kRecordingIterate8);
    const mh::OwnedWorld page = makePage(kFormat8);
    mh::OwnedWorld reference(kWidth, kHeight, kFormat8);
    OutData out{};
    ASSERT_EQ(host.send(HostCommand::Render, out, const_cast<PixelWorld*>(&page.world()), reference.get()), ErrNone);
    const Rect extents[] = {{0, INT_MIN, kWidth, INT_MAX}, {0, INT_MAX, kWidth, INT_MIN}};
    for (const Rect& extent : extents) {
        mh::OwnedWorld output(kWidth, kHeight, kFormat8);
        output.world().extent = extent;
        ASSERT_EQ(host.send(HostCommand::Render, out, const_cast<PixelWorld*>(&page.world()), output.get()), ErrNone);
        EXPECT_TRUE(samePixels(output.world(), reference.world()));
    }
    EXPECT_EQ(finals, (std::vector<int32_t>{kHeight, INT_MAX, INT_MIN}));
    expectNothingHeld();
}

// The origin is negated into the origin offsets; the most negative one wraps onto itself, putting
// every output pixel far outside the layer.
TEST_F(OutOfRangeRenderTest, TheMostNegativeOriginRendersNothing)
{
    host.settings.outputOriginX = INT_MIN;
    host.settings.outputOriginY = INT_MIN;
    for (const PixelFormat format : kFormats) {
        SCOPED_TRACE(format);
        mh::OwnedWorld page = makePage(format);
        mh::OwnedWorld output(16, 16, format, mh::WorldFill::nan);
        OutData out{};
        ASSERT_EQ(host.send(HostCommand::Render, out, page.get(), output.get()), ErrNone);
        EXPECT_TRUE(allClear(output.world()));
    }
    expectNothingHeld();
}

} // namespace
} // namespace lw::test
