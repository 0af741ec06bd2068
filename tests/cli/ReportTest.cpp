// The report's render context is the one the effect drew with, recorded by the host, and its kernel
// the one the host saw sample the page.
#include "cli/output/Report.h"
#include "compose/Effect.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "controls/Controls.h"
#include "entry/Identity.h"
#include "minihost/FrameStep.h"
#include "tests/cli/RecordedContext.h"
#include "tests/support/LoadedEffect.h"
#include "values/DefaultPage.h"

#include <gtest/gtest.h>

namespace lw::cli {

using compose::Depth;
using compose::depthName;
using compose::Effect;
using compose::formatOf;
using compose::toWorld;

namespace {

struct Drawn {
    mh::FrameResult frame;
    nlohmann::json context;
};

// The effect set up on a test host, as the command sets it up on its own.
struct TestEffect {
    TestEffect()
    {
        OutData out{};
        EXPECT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
        EXPECT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    }
    hk::TestHost host{lw::test::effectLibrary().mainEntry()};
};

Drawn draw(TestEffect& effect, Depth depth)
{
    mh::Host& host = effect.host;
    host.iterationRecord.bytes = renderContextBytes(identity::kVersion, depth);
    host.iterationRecord.calls = 0;
    mh::OwnedWorld page = toWorld(values::defaultPage(depth, 64, 48));
    host.controls.setLayerSize(64, 48);
    Drawn d{mh::renderFrame(host, page.world(), formatOf(depth)), nullptr};
    d.context = renderContextValues(host, identity::kVersion, depth);
    return d;
}

template <class Pixel> RenderContext<Pixel> contextOf(const Drawn& d)
{
    return test::recordedContext<Pixel>(d.context);
}

// What the host copies is the whole of what this effect hands its iteration, at every depth; a
// version the command does not know is not copied at all.
TEST(Report, CopiesTheWholeContextOfTheEffectsVersion)
{
    EXPECT_EQ(renderContextBytes(identity::kVersion, Depth::k8), sizeof(RenderContext<Pixel8>));
    EXPECT_EQ(renderContextBytes(identity::kVersion, Depth::k16), sizeof(RenderContext<Pixel16>));
    EXPECT_EQ(renderContextBytes(identity::kVersion, Depth::kFloat), sizeof(RenderContext<PixelF32>));
    EXPECT_EQ(renderContextBytes(identity::kVersion + 1, Depth::k8), 0u);
}

TEST(Report, ShowsTheValuesTheEffectDrewWithAtEveryDepth)
{
    for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
        SCOPED_TRACE(depthName(depth));
        TestEffect effect;
        // Past the control's range, as a host may deliver it: the effect holds the opacity at 1,
        // where the host's own reading of the control gives 1.5.
        ParamValue raw{};
        raw.slider.value = 150 << 16;
        effect.host.controlLog.setRaw(kBackOpacity, raw);
        const Drawn d = draw(effect, depth);
        ASSERT_TRUE(d.frame.ok());
        ASSERT_TRUE(d.context.is_object()) << d.context;
        EXPECT_EQ(d.context["kernel"], "TwoSidedKernel");
        EXPECT_EQ(d.context["mostSamplesPerPixel"], 2) << "the front and the back of the curl";
        auto check = [](const auto& c, double white) {
            EXPECT_EQ(c.backOpacity, 1.0);
            EXPECT_EQ(c.radius, 50.0);
            EXPECT_EQ(double(c.paperColor.alpha), white) << "alpha forced to white";
        };
        if (depth == Depth::k8)
            check(contextOf<Pixel8>(d), 255);
        else if (depth == Depth::k16)
            check(contextOf<Pixel16>(d), 32768);
        else
            check(contextOf<PixelF32>(d), 1.0);
    }
}

// The kernel is named from what the host saw it sample: one side of the sheet for "Back Page" and
// "Front Page", and when the back is not shown at all; both sides otherwise.
TEST(Report, NamesTheKernelFromTheSamplesItTook)
{
    struct Case {
        const char* what;
        int32_t renderMode;
        double backOpacity;
        const char* kernel;
    };
    const Case cases[] = {
        {"front and back", kFrontAndBackPage, 85, "TwoSidedKernel"},
        {"back page only", kBackPageOnly, 85, "OneSidedKernel"},
        {"front page only", kFrontPageOnly, 85, "OneSidedKernel"},
        {"no back shown", kFrontAndBackPage, 0, "OneSidedKernel"},
    };
    for (const Case& c : cases)
        for (const Depth depth : {Depth::k8, Depth::kFloat}) {
            SCOPED_TRACE(std::string(c.what) + ", " + depthName(depth));
            TestEffect effect;
            effect.host.controls.setPopup(kRenderMode, c.renderMode);
            effect.host.controls.setSlider(kBackOpacity, c.backOpacity);
            const Drawn d = draw(effect, depth);
            ASSERT_TRUE(d.frame.ok());
            ASSERT_TRUE(d.context.is_object()) << d.context;
            EXPECT_EQ(d.context["kernel"], c.kernel);
        }
}

TEST(Report, IsNullWhenNoKernelDrawsTheFrame)
{
    TestEffect effect;
    mh::Host& host = effect.host;
    // The fold point on the corner: nothing folded, the render copies the layer.
    host.controls.setPoint(kFoldPosition, 64, 48);
    const Drawn d = draw(effect, Depth::k8);
    ASSERT_TRUE(d.frame.ok());
    EXPECT_TRUE(d.context.is_null()) << d.context;
}

} // namespace
} // namespace lw::cli
