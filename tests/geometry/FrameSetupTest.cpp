// Frame setup over hand-made host records: the parameter array as the host delivers it, a host whose
// checkout fails the test, and a broker that shows nothing is acquired.
#include "geometry/FrameSetup.h"
#include "controls/Controls.h"
#include "host/CallContext.h"
#include "host/Units.h"
#include "minihost/Host.h"
#include "tests/hostkit/Broker.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace lw {
namespace {

ErrCode forbiddenCheckout(void*, int32_t index, int32_t, int32_t, uint32_t, ParamDef*)
{
    ADD_FAILURE() << "frame setup checked out parameter " << index;
    return ErrBadCallbackParam;
}
ErrCode forbiddenCheckin(void*, ParamDef*)
{
    ADD_FAILURE() << "frame setup checked a parameter in";
    return ErrBadCallbackParam;
}

// The host's math, counted, so a test can see that frame setup uses it and not its own.
int gSinCalls = 0;
int gSqrtCalls = 0;
double countedSin(double x)
{
    ++gSinCalls;
    return std::sin(x);
}
double countedSqrt(double x)
{
    ++gSqrtCalls;
    return std::sqrt(x);
}
UtilCallbacks countedUtils()
{
    UtilCallbacks u = mh::utilCallbacks();
    u.sin = &countedSin;
    u.sqrt = &countedSqrt;
    return u;
}

class FrameSetupTest : public ::testing::Test {
protected:
    FrameSetupTest()
    {
        gSinCalls = gSqrtCalls = 0;
        in.checkout = &forbiddenCheckout;
        in.checkin = &forbiddenCheckin;
        in.utils = &utils;
        in.effectRef = this;
        in.downsampleX = {1, 1};
        in.downsampleY = {1, 1};
        in.pixelAspect = {1, 1};
        in.broker = broker.record();

        for (int i = 0; i < kParamCount; ++i)
            params[i] = &defs[i];
        // The defaults, with "Fold Position" in pixels as the host delivers it.
        setLayer(640, 480);
        defs[kControls].type = kParamPopup;
        defs[kControls].value.popup = {kBottomRightCorner, 6, 6, nullptr};
        defs[kFoldPosition].type = kParamPoint;
        setPoint(480, 240);
        defs[kFoldPosition].value.point.defaultX = toFixed(75);
        defs[kFoldPosition].value.point.defaultY = toFixed(50);
        defs[kFoldDirection].type = kParamAngle;
        defs[kFoldDirection].value.angle = {toFixed(-60), toFixed(-60)};
        defs[kFoldRadius].type = kParamFixedSlider;
        defs[kFoldRadius].value.slider.value = toFixed(50);
        defs[kLightDirection].type = kParamAngle;
        defs[kLightDirection].value.angle = {toFixed(-60), toFixed(-60)};
        defs[kRenderMode].type = kParamPopup;
        defs[kRenderMode].value.popup = {kFrontAndBackPage, 3, 1, nullptr};
        defs[kBackPage].type = kParamLayer;
        defs[kBackPage].value.layer.defaultLayer = -1;
        defs[kBackOpacity].type = kParamFixedSlider;
        defs[kBackOpacity].value.slider.value = toFixed(85);
        defs[kPaperColor].type = kParamColor;
        defs[kPaperColor].value.color = {{255, 196, 196, 180}, {255, 196, 196, 180}};

        // Left over from an earlier call, so that every written field shows.
        out.width = out.height = out.originX = out.originY = -12345;
        out.outFlags = kPriorFlags;
    }

    void setLayer(int32_t width, int32_t height)
    {
        defs[kInputLayer].type = kParamLayer;
        defs[kInputLayer].value.layer.width = width;
        defs[kInputLayer].value.layer.height = height;
    }
    void setPoint(double x, double y)
    {
        defs[kFoldPosition].value.point.x = toFixed(x);
        defs[kFoldPosition].value.point.y = toFixed(y);
    }
    void setMode(int32_t mode) { defs[kControls].value.popup.value = mode; }
    void setDirection(double degrees) { defs[kFoldDirection].value.angle.value = toFixed(degrees); }

    /// Runs frame setup with `output` as the command's output world (null for none).
    void run(PixelWorld* output = nullptr)
    {
        CallContext context(&in, &out, params, output);
        EXPECT_EQ(setupFrame(context), ErrNone);
        // The context releases only when it ends, so any acquisition would still be outstanding.
        EXPECT_EQ(broker.outstanding(), 0);
    }
    void expectExtent(int32_t width, int32_t height, int32_t originX, int32_t originY)
    {
        EXPECT_EQ(out.width, width);
        EXPECT_EQ(out.height, height);
        EXPECT_EQ(out.originX, originX);
        EXPECT_EQ(out.originY, originY);
        EXPECT_EQ(out.outFlags, kPriorFlags);
    }

    static constexpr int32_t kPriorFlags = 0x6000240;
    UtilCallbacks utils = countedUtils();
    hk::Broker broker;
    InData in{};
    OutData out{};
    ParamDef defs[kParamCount] = {};
    ParamDef* params[kParamCount] = {};
};

// An output world whose extent rectangle limits nothing.
PixelWorld unlimitedOutput()
{
    PixelWorld w{};
    w.extent = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    return w;
}

TEST_F(FrameSetupTest, DefaultCornerKeepsTheLayerPlusMargin)
{
    run();
    expectExtent(642, 482, 0, 0);
    // The fold's square root and the curl's sine are the host's.
    EXPECT_EQ(gSqrtCalls, 1);
    EXPECT_GT(gSinCalls, 0);

    PixelWorld output = unlimitedOutput();
    run(&output);
    expectExtent(642, 482, 0, 0);
}

struct ExtentCase {
    const char* what;
    int32_t mode;
    double x, y, direction;
    int32_t width, height, originX, originY;
};

TEST_F(FrameSetupTest, ExtentOfTheTurnedOutline)
{
    const ExtentCase cases[] = {
        {"whole sheet turned", kBottomRightCorner, -200, 240, -60, 496, 649, 199, 167},
        {"classic UI, level fold", kClassicUi, 480, 240, 0, 642, 291, 0, 0},
        {"top left, the left edge turned inward", kTopLeftCorner, 400, 300, -60, 639, 484, -3, 0},
        {"bottom right on the corner", kBottomRightCorner, 640, 480, -60, 640, 480, 0, 0},
        {"bottom right clamped onto the corner", kBottomRightCorner, 700, 500, -60, 640, 480, 0, 0},
        {"top left on the corner", kTopLeftCorner, 0, 0, -60, 640, 480, 0, 0},
        {"top left clamped onto the corner", kTopLeftCorner, -3, -7, -60, 640, 480, 0, 0},
        {"top right clamped onto the corner", kTopRightCorner, 700, -5, -60, 640, 480, 0, 0},
        {"bottom left clamped onto the corner", kBottomLeftCorner, -1, 500, -60, 640, 480, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setMode(c.mode);
        setPoint(c.x, c.y);
        setDirection(c.direction);
        PixelWorld output = unlimitedOutput();
        run(&output);
        expectExtent(c.width, c.height, c.originX, c.originY);
    }
}

TEST_F(FrameSetupTest, ExtentRectangleLimitsTheBox)
{
    setPoint(-200, 240);
    PixelWorld output{};
    output.extent = {-100, -50, 600, 400};
    run(&output);
    expectExtent(397, 450, 100, 50);
}

// An extent rectangle that leaves nothing of the box gives an empty output, not a negative size.
TEST_F(FrameSetupTest, DisjointExtentRectangleGivesZeroSize)
{
    PixelWorld output{};
    output.extent = {700, 500, 800, 600};
    run(&output);
    expectExtent(0, 0, -700, -500);

    output.extent = {-100, 490, 300, 900};
    run(&output);
    expectExtent(300, 0, 0, -490);
}

TEST_F(FrameSetupTest, ResultIsInOutputPixels)
{
    // Half resolution: the 640 x 480 input is 1280 x 960 layer units, walked at every unit, so it
    // maps exactly the points of a 1280 x 960 layer at full resolution and gives the same box.
    setLayer(1280, 960);
    setPoint(960, 480);
    run();
    expectExtent(1282, 962, 0, 0);
    const int fullResolutionSines = gSinCalls;

    gSinCalls = 0;
    in.downsampleX = {1, 2};
    in.downsampleY = {1, 2};
    setLayer(640, 480);
    setPoint(480, 240);
    run();
    expectExtent(642, 482, 0, 0);
    EXPECT_EQ(gSinCalls, fullResolutionSines);

    // Aspect 2: a 320-pixel-wide layer is 640 units wide; the box comes back at half the units.
    in.downsampleX = in.downsampleY = {1, 1};
    in.pixelAspect = {2, 1};
    setLayer(320, 480);
    setPoint(240, 240);
    run();
    expectExtent(322, 482, 0, 0);
}

TEST_F(FrameSetupTest, SizeIsCutTo30000)
{
    // Everything right of x = 0 is turned over to the left, the far edge landing near x = -39842.9.
    setMode(kClassicUi);
    setPoint(0, 0);
    setDirection(-90);
    setLayer(40000, 100);
    run();
    expectExtent(30000, 102, 39842, 0);

    // The same downward: everything below y = 0 turned up.
    setDirection(0);
    setLayer(100, 40000);
    run();
    expectExtent(102, 30000, 0, 39842);
}

TEST_F(FrameSetupTest, ZeroOpacityOnBackPageHasNothingToRender)
{
    defs[kBackOpacity].value.slider.value = 0;
    defs[kRenderMode].value.popup.value = kBackPageOnly;
    run();
    EXPECT_EQ(out.outFlags, kPriorFlags | kOutFlagNothingToRender);
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(out.height, 0);
    EXPECT_EQ(out.originX, 0);
    EXPECT_EQ(out.originY, 0);
    EXPECT_EQ(gSinCalls + gSqrtCalls, 0);

    for (int32_t render : {int32_t(kFrontAndBackPage), int32_t(kFrontPageOnly)}) {
        SCOPED_TRACE(render);
        out.outFlags = kPriorFlags;
        defs[kRenderMode].value.popup.value = render;
        run();
        expectExtent(642, 482, 0, 0);
    }
}

// Zero or negative scale factors would make the edge walk endless; the layer's size stands.
TEST_F(FrameSetupTest, UnusableScaleKeepsTheLayerSize)
{
    const Ratio bad[] = {{1, 0}, {0, 1}, {-1, 2}};
    for (Ratio r : bad) {
        SCOPED_TRACE(testing::Message() << r.num << "/" << r.den);
        in.downsampleX = in.downsampleY = in.pixelAspect = {1, 1};
        in.downsampleX = r;
        run();
        expectExtent(640, 480, 0, 0);
        in.downsampleX = {1, 1};
        in.pixelAspect = r;
        run();
        expectExtent(640, 480, 0, 0);
    }
}

// Through the built library and the minimal host, once its control store delivers the controls.
class FrameSetupEffectTest : public test::EffectTest {};

TEST_F(FrameSetupEffectTest, DefaultControlsThroughTheLibrary)
{
    OutData declared{};
    if (host.send(HostCommand::ParamsSetup, declared) != ErrNone || declared.paramCount != kParamCount)
        GTEST_SKIP() << "the minimal host's control store does not deliver the controls yet";
    PixelWorld input{};
    input.width = 640;
    input.height = 480;
    PixelWorld output = unlimitedOutput();
    OutData out{};
    EXPECT_EQ(host.send(HostCommand::FrameSetup, out, &input, &output), ErrNone);
    EXPECT_EQ(out.width, 642);
    EXPECT_EQ(out.height, 482);
    EXPECT_EQ(out.originX, 0);
    EXPECT_EQ(out.originY, 0);
    EXPECT_EQ(host.broker.outstanding(), 0);
}

} // namespace
} // namespace lw
