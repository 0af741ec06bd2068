// The report's render context is the one the effect drew with, recorded by the host.
#include "cli/Report.h"
#include "cli/DefaultPage.h"
#include "compose/Effect.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "controls/Controls.h"
#include "minihost/FrameStep.h"
#include "tests/support/LoadedEffect.h"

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
    hk::TestHost host{test::effectLibrary().mainEntry()};
};

Drawn draw(TestEffect& effect, Depth depth)
{
    mh::Host& host = effect.host;
    host.iterationRecord.bytes = renderContextBytes(depth);
    host.iterationRecord.calls = 0;
    mh::OwnedWorld page = toWorld(defaultPage(depth, 64, 48));
    host.controls.setLayerSize(64, 48);
    Drawn d{mh::renderFrame(host, page.world(), formatOf(depth)), nullptr};
    d.context = renderContextValues(host, depth);
    return d;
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
        EXPECT_EQ(d.context["backOpacity"].get<double>(), 1.0);
        EXPECT_EQ(d.context["kernel"], "TwoSidedKernel");
        EXPECT_EQ(d.context["radius"].get<double>(), 50.0);
        const double white = depth == Depth::k8 ? 255 : depth == Depth::k16 ? 32768 : 1.0;
        EXPECT_EQ(d.context["paperColor"][0].get<double>(), white) << "alpha forced to white";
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
