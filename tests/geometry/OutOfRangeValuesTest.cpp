// Fold model and frame setup on values no valid host sends: a radius of 0 or below, "Controls"
// values outside its choices, and layer records of sizes no layer has.
#include "controls/Controls.h"
#include "geometry/FoldGeometry.h"
#include "geometry/FrameSetup.h"
#include "geometry/PixelScale.h"
#include "host/CallContext.h"
#include "host/Units.h"
#include "minihost/Host.h"
#include "tests/hostkit/Broker.h"

#include <gtest/gtest.h>

#include <climits>

namespace lw {
namespace {

PixelScale fullScale()
{
    InData in{};
    in.downsampleX = in.downsampleY = in.pixelAspect = {1, 1};
    return makePixelScale(in);
}

TEST(OutOfRangeFoldTest, ANegativeRadiusIsACreaseLikeZero)
{
    // Top left corner turned toward (400, 300): with no wrap the crease lies halfway, so the corner
    // lands on the point itself.
    for (const double radius : {0.0, -50.0, -32768.0}) {
        SCOPED_TRACE(radius);
        const FoldControls c{kTopLeftCorner, toFixed(400), toFixed(300), -60.0, radius};
        const FoldGeometry f = deriveFold(c, fullScale(), 640, 480, mh::utilCallbacks());
        EXPECT_EQ(f.radius, 0.0);
        EXPECT_EQ(f.quarterWrap, 0.0);
        EXPECT_EQ(f.halfWrap, 0.0);
        EXPECT_EQ(f.foldPoint.x, 200.0);
        EXPECT_EQ(f.foldPoint.y, 150.0);
        EXPECT_FALSE(f.nothingFolded);
    }
}

// Frame setup over a hand-made parameter array, as the host delivers it with the command.
class OutOfRangeFrameSetupTest : public ::testing::Test {
protected:
    OutOfRangeFrameSetupTest()
    {
        in.utils = &mh::utilCallbacks();
        in.downsampleX = in.downsampleY = in.pixelAspect = {1, 1};
        in.broker = broker.record();
        for (int i = 0; i < kParamCount; ++i)
            params[i] = &defs[i];
        setLayer(96, 72);
        defs[kControls].value.popup.value = kClassicUi;
        // A horizontal fold at y = 40: everything below it is turned up.
        defs[kFoldPosition].value.point = {toFixed(48), toFixed(40), {}, 0, 0, 0};
        defs[kFoldDirection].value.angle.value = 0;
        defs[kFoldRadius].value.slider.value = toFixed(8);
        defs[kRenderMode].value.popup.value = kFrontAndBackPage;
        defs[kBackOpacity].value.slider.value = toFixed(85);
    }

    void setLayer(int32_t width, int32_t height)
    {
        defs[kInputLayer].value.layer.width = width;
        defs[kInputLayer].value.layer.height = height;
    }

    struct Extent {
        int32_t width, height, originX, originY;
        bool operator==(const Extent&) const = default;
    };
    Extent run()
    {
        OutData out{};
        CallContext context(&in, &out, params, nullptr);
        EXPECT_EQ(setupFrame(context), ErrNone);
        EXPECT_EQ(out.outFlags, 0);
        return {out.width, out.height, out.originX, out.originY};
    }

    hk::Broker broker;
    InData in{};
    ParamDef defs[kParamCount] = {};
    ParamDef* params[kParamCount] = {};
};

TEST_F(OutOfRangeFrameSetupTest, AZeroOrNegativeRadiusFoldsTheSheetFlatOverItself)
{
    // With a curl the turned part reaches below the fold line.
    EXPECT_EQ(run(), (Extent{98, 49, 0, 0}));
    // Without one the 32 rows below y = 40 lie mirrored over rows 8 to 40: nothing passes y = 40.
    for (const Fixed radius : {0, toFixed(-8), INT_MIN}) {
        SCOPED_TRACE(radius);
        defs[kFoldRadius].value.slider.value = radius;
        EXPECT_EQ(run(), (Extent{98, 42, 0, 0}));
    }
}

TEST_F(OutOfRangeFrameSetupTest, ControlsValuesOutsideTheChoicesFoldByDirectionAsClassicUi)
{
    const Extent classic = run();
    defs[kControls].value.popup.value = kBottomRightCorner;
    ASSERT_NE(run(), classic); // the mode matters for this fold
    for (const int32_t mode : {0, int32_t(kControlsSeparator), 7, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(mode);
        defs[kControls].value.popup.value = mode;
        EXPECT_EQ(run(), classic);
    }
}

TEST_F(OutOfRangeFrameSetupTest, ANegativeOpacityOnBackPageHasNothingToRender)
{
    defs[kBackOpacity].value.slider.value = toFixed(-50);
    defs[kRenderMode].value.popup.value = kBackPageOnly;
    OutData out{};
    CallContext context(&in, &out, params, nullptr);
    EXPECT_EQ(setupFrame(context), ErrNone);
    EXPECT_EQ(out.outFlags, kOutFlagNothingToRender);
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(out.height, 0);
}

// The outline is walked at every layer unit; a layer record far past any real layer's size keeps
// its size instead of a walk of billions of steps.
TEST_F(OutOfRangeFrameSetupTest, LayersOfMoreThanTwoToTheTwentyUnitsKeepTheirSize)
{
    // The fold line below the layer: nothing is turned, so a walked outline is the layer plus the margin.
    defs[kFoldPosition].value.point.y = toFixed(100);
    struct Case {
        int32_t width, height;
        Ratio downsample;
        Extent expected;
    };
    const Case cases[] = {
        {1 << 20, 4, {1, 1}, {kMaxOutputSize, 6, 0, 0}},      // 2^20 units: walked, and cut to 30000
        {(1 << 20) + 1, 4, {1, 1}, {(1 << 20) + 1, 4, 0, 0}}, // one more: kept
        {4, (1 << 19) + 1, {1, 2}, {4, (1 << 19) + 1, 0, 0}}, // 2^20 + 2 units high at half resolution
        {30000, 30000, {1, 64}, {30000, 30000, 0, 0}},        // 1920000 units at 1/64
        {INT_MAX, INT_MAX, {1, 1}, {INT_MAX, INT_MAX, 0, 0}}, // would walk for hours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at 1/" << c.downsample.den);
        setLayer(c.width, c.height);
        in.downsampleX = in.downsampleY = c.downsample;
        EXPECT_EQ(run(), c.expected);
    }
}

} // namespace
} // namespace lw
