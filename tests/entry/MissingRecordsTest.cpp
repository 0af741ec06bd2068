// A host that leaves out a record or a callback a command needs: MainEntry answers 516 instead of
// following a null pointer, and gives back whatever it took before it found out.
#include "controls/Controls.h"
#include "minihost/Host.h"
#include "minihost/Sampling.h"
#include "minihost/Worlds.h"
#include "tests/support/LoadedEffect.h"

#include <functional>
#include <vector>

namespace lw::test {
namespace {

// One command's arguments, each of which a case may take away.
struct Call {
    InData in{};
    OutData out{};
    UtilCallbacks utils{};
    SuiteBroker broker{};
    std::vector<ParamDef*> params;
    InData* inPtr = &in;
    OutData* outPtr = &out;
    ParamDef** paramsPtr = nullptr;
    PixelWorld* output = nullptr;
};

// Suites with an entry left out.
const IterateSuite1<Pixel8> kNoIterate{nullptr};
const WorldSuite2 kNoNewWorld{nullptr, hk::worldSuite().disposeWorld, hk::worldSuite().pixelFormat};
const SamplingFloatSuite1 kNoFloatSubpixel{nullptr, &mh::areaSampleFloat};
const ParamUtilsSuite2 kNoUpdate{nullptr};

struct Missing {
    const char* name;
    HostCommand command;
    PixelFormat depth; ///< frame setup and render: the output world's
    std::function<void(Call&)> leaveOut;
    std::function<void(hk::TestHost&)> hostChange = {};
};

const Missing kMissing[] = {
    {"about: InData", HostCommand::About, kFormat8, [](Call& c) { c.inPtr = nullptr; }},
    {"about: OutData", HostCommand::About, kFormat8, [](Call& c) { c.outPtr = nullptr; }},
    {"about: utility callbacks", HostCommand::About, kFormat8, [](Call& c) { c.in.utils = nullptr; }},
    {"about: formatted print", HostCommand::About, kFormat8, [](Call& c) { c.utils.formatPrint = nullptr; }},
    {"global setup: OutData", HostCommand::GlobalSetup, kFormat8, [](Call& c) { c.outPtr = nullptr; }},
    {"params setup: InData", HostCommand::ParamsSetup, kFormat8, [](Call& c) { c.inPtr = nullptr; }},
    {"params setup: OutData", HostCommand::ParamsSetup, kFormat8, [](Call& c) { c.outPtr = nullptr; }},
    {"params setup: add callback", HostCommand::ParamsSetup, kFormat8, [](Call& c) { c.in.addParam = nullptr; }},
    {"frame setup: InData", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.inPtr = nullptr; }},
    {"frame setup: OutData", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.outPtr = nullptr; }},
    {"frame setup: parameter array", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.paramsPtr = nullptr; }},
    {"frame setup: the layer's entry", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.params[0] = nullptr; }},
    {"frame setup: Fold Radius's entry", HostCommand::FrameSetup, kFormat8,
     [](Call& c) { c.params[kFoldRadius] = nullptr; }},
    {"frame setup: Back Opacity's entry", HostCommand::FrameSetup, kFormat8,
     [](Call& c) { c.params[kBackOpacity] = nullptr; }},
    {"frame setup: utility callbacks", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.in.utils = nullptr; }},
    {"frame setup: sqrt", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.utils.sqrt = nullptr; }},
    {"frame setup: cos", HostCommand::FrameSetup, kFormat16, [](Call& c) { c.utils.cos = nullptr; }},
    {"frame setup: broker acquire", HostCommand::FrameSetup, kFormat8, [](Call& c) { c.broker.acquire = nullptr; }},
    {"render: InData", HostCommand::Render, kFormat8, [](Call& c) { c.inPtr = nullptr; }},
    {"render: OutData", HostCommand::Render, kFormat8, [](Call& c) { c.outPtr = nullptr; }},
    {"render: parameter array", HostCommand::Render, kFormat16, [](Call& c) { c.paramsPtr = nullptr; }},
    {"render: the layer's entry", HostCommand::Render, kFormatFloat, [](Call& c) { c.params[0] = nullptr; }},
    {"render: output world", HostCommand::Render, kFormat8, [](Call& c) { c.output = nullptr; }},
    {"render: utility callbacks", HostCommand::Render, kFormat8, [](Call& c) { c.in.utils = nullptr; }},
    {"render: checkout", HostCommand::Render, kFormat8, [](Call& c) { c.in.checkout = nullptr; }},
    {"render: check-in", HostCommand::Render, kFormat16, [](Call& c) { c.in.checkin = nullptr; }},
    {"render: asin", HostCommand::Render, kFormatFloat, [](Call& c) { c.utils.asin = nullptr; }},
    {"render: copy", HostCommand::Render, kFormat8, [](Call& c) { c.utils.copy = nullptr; }},
    {"render: fill", HostCommand::Render, kFormat8, [](Call& c) { c.utils.fill = nullptr; }},
    {"render: 8-bit subpixel sample", HostCommand::Render, kFormat8,
     [](Call& c) { c.utils.subpixelSample8 = nullptr; }},
    {"render: 16-bit area sample", HostCommand::Render, kFormat16, [](Call& c) { c.utils.areaSample16 = nullptr; }},
    {"render: broker release", HostCommand::Render, kFormat16, [](Call& c) { c.broker.release = nullptr; }},
    {"render: float subpixel sample", HostCommand::Render, kFormatFloat, [](Call&) {},
     [](hk::TestHost& h) { h.broker.offer(kSamplingFloatSuite, kSamplingFloatSuiteVersion, &kNoFloatSubpixel); }},
    {"render: iterate entry", HostCommand::Render, kFormat8, [](Call&) {},
     [](hk::TestHost& h) { h.broker.offer(kIterate8Suite, kIterateSuiteVersion, &kNoIterate); }},
    {"render: new-world entry", HostCommand::Render, kFormat8, [](Call&) {},
     [](hk::TestHost& h) { h.broker.offer(kWorldSuite, kWorldSuiteVersion, &kNoNewWorld); }},
    {"control update: InData", HostCommand::UserChangedParam, kFormat8, [](Call& c) { c.inPtr = nullptr; }},
    {"control update: parameter array", HostCommand::UpdateParamsUi, kFormat8,
     [](Call& c) { c.paramsPtr = nullptr; }},
    {"control update: Render's entry", HostCommand::UpdateParamsUi, kFormat8,
     [](Call& c) { c.params[kRenderMode] = nullptr; }},
    {"control update: Paper Color's entry", HostCommand::UserChangedParam, kFormat8,
     [](Call& c) { c.params[kPaperColor] = nullptr; }},
    {"control update: update entry", HostCommand::UpdateParamsUi, kFormat8, [](Call&) {},
     [](hk::TestHost& h) { h.broker.offer(kParamUtilsSuite, kParamUtilsSuiteVersion, &kNoUpdate); }},
};

TEST(MissingRecordsTest, EachCommandAnswers516ForARecordOrCallbackItCannotDoWithout)
{
    for (const Missing& m : kMissing) {
        SCOPED_TRACE(m.name);
        hk::TestHost host(effectLibrary().mainEntry());
        OutData setup{};
        ASSERT_EQ(host.send(HostCommand::GlobalSetup, setup), ErrNone);
        ASSERT_EQ(host.send(HostCommand::ParamsSetup, setup), ErrNone);
        host.controls.setSlider(kFoldRadius, 6);
        mh::OwnedWorld back(24, 16, kFormat8);
        host.controls.setLayer(kBackPage, host.controls.addLayer(back.get())); // so that a scratch world is made
        if (m.hostChange)
            m.hostChange(host);

        mh::OwnedWorld input(48, 32, m.depth);
        mh::OwnedWorld output(48, 32, m.depth);
        Call c;
        c.in = host.prepare();
        c.utils = *c.in.utils;
        c.in.utils = &c.utils;
        c.broker = *c.in.broker;
        c.in.broker = &c.broker;
        ParamDef** array = host.controls.paramArray(c.in, input.get());
        c.params.assign(array, array + kParamCount);
        c.paramsPtr = c.params.data();
        c.output = output.get();
        m.leaveOut(c);

        const ErrCode result = host.mainEntry()(int32_t(m.command), c.inPtr, c.outPtr, c.paramsPtr, c.output, nullptr);
        EXPECT_EQ(result, ErrBadCallbackParam);
        EXPECT_EQ(host.broker.outstanding(), 0);
        EXPECT_EQ(host.controlLog.outstanding(), 0);
        EXPECT_EQ(host.worldLog.outstanding(), 0);
    }
}

} // namespace
} // namespace lw::test
