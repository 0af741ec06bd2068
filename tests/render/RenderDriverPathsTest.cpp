// The render driver's calls as the host sees them: when and in which order it reads the controls,
// what it asks of the world suite and the iteration, what it passes back when a host call fails,
// and the paper colour it hands the kernels at each depth and host version.
#include "controls/Controls.h"
#include "minihost/Worlds.h"
#include "tests/support/HostCallLog.h"
#include "tests/support/LoadedEffect.h"
#include "tests/support/WorldCompare.h"

#include <map>
#include <tuple>
#include <vector>

namespace lw::test {
namespace {

// At these sizes the page's colour ramps stay within 8 bits: red reaches 95 × 2 = 190 and green 71
// × 3 = 213, so neither wraps.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 72;

// Paints the page at 8 bits and converts it, so every depth starts from the same picture. Alpha is
// 255 everywhere, and the ramps give neighbouring pixels different colours.
mh::OwnedWorld opaquePage(PixelFormat format, int32_t width = kWidth, int32_t height = kHeight)
{
    mh::OwnedWorld page(width, height, kFormat8);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            page.at<Pixel8>(x, y) = Pixel8{255, uint8_t(x * 2), uint8_t(y * 3), 90};
    return convertedTo(std::move(page), format);
}

// What the effect asked of the host's world suite, and what was held at the time.
struct Calls {
    struct NewWorld {
        int32_t width, height;
        uint8_t flags;
        PixelFormat format;
    };
    // Grows with each request until a test clears it or assigns a fresh Calls.
    std::vector<NewWorld> newWorlds;
    // Stays at -1 until a dispose happens; a later dispose overwrites an earlier one. 0 then means
    // "Back Page" was still held, 1 that it had been checked in once.
    int backPageCheckinsAtDispose = -1;
};
// The suite holds plain function pointers, which cannot carry the fixture with them, so the
// recorders reach its Calls through this global. SetUp must point it at the current fixture before
// the first render.
Calls* gCalls = nullptr;

ErrCode recordingNewWorld(void* ref, int32_t width, int32_t height, uint8_t flags, PixelFormat format, PixelWorld* out)
{
    // Noted before the call is passed on, so a request the host refuses is counted too; the
    // failure test relies on this.
    gCalls->newWorlds.push_back({width, height, flags, format});
    return hk::worldSuite().newWorld(ref, width, height, flags, format, out);
}
ErrCode recordingDispose(void* ref, PixelWorld* world)
{
    // Read before the world is disposed, to catch the order of the two releases rather than their
    // final state.
    gCalls->backPageCheckinsAtDispose = hk::testHostOf(ref)->controlLog.checkins(kBackPage);
    return hk::worldSuite().disposeWorld(ref, world);
}
// The pixel format query goes straight to the host's function and is not recorded. The broker is
// given this object's address, so it needs to outlive the renders.
const WorldSuite2 kRecordingWorlds{&recordingNewWorld, &recordingDispose, hk::worldSuite().pixelFormat};

constexpr PixelFormat kDepths[] = {kFormat8, kFormat16, kFormatFloat};

class RenderDriverPathsTest : public EffectTest {
protected:
    void SetUp() override
    {
        setUpEffect();
        host.controls.setSlider(kFoldRadius, 8);
        // Offered under the world suite's own name and version, so the effect picks up the
        // recorders by its ordinary lookup.
        host.broker.offer(kWorldSuite, kWorldSuiteVersion, &kRecordingWorlds);
        gCalls = &calls;
    }

    // The layer is 40 × 30 and 8-bit whatever the render's depth, so it matches the 96 × 72 input
    // in neither width nor height.
    void useBackLayer()
    {
        host.controls.setLayer(kBackPage, host.controls.addLayer(back.get()));
    }

    // Input and output are rebuilt on each call and kept as members, so a test can read ownOutput
    // after the render. When a test passes its own output, ownOutput is still made but not
    // rendered into.
    ErrCode render(PixelFormat format, PixelWorld* output = nullptr)
    {
        input = opaquePage(format);
        ownOutput = mh::OwnedWorld(kWidth, kHeight, format);
        OutData out{};
        return host.send(HostCommand::Render, out, input.get(), output ? output : ownOutput.get());
    }

    // Holds after failed renders as well as good ones: each way out has to give back its suites,
    // controls and worlds.
    void expectNothingHeld()
    {
        EXPECT_EQ(host.broker.outstanding(), 0);
        EXPECT_EQ(host.controlLog.outstanding(), 0);
        EXPECT_EQ(host.controlLog.strayCheckins(), 0);
        EXPECT_EQ(host.worldLog.outstanding(), 0);
        EXPECT_EQ(host.worldLog.mismatched(), 0);
    }

    Calls calls;
    HostCallLog log{host};
    mh::OwnedWorld back = opaquePage(kFormat8, 40, 30);
    mh::OwnedWorld input;
    mh::OwnedWorld ownOutput;
};

// Each index gives a checkout followed directly by its check-in: two indices make out, in, out,
// in. A control held while the next one is read would therefore break the comparison.
std::vector<hk::ControlEvent> readsAt(std::initializer_list<int32_t> indices, int32_t time, int32_t step,
                                      uint32_t scale)
{
    std::vector<hk::ControlEvent> events;
    for (const int32_t index : indices) {
        events.push_back({hk::ControlEvent::checkout, index, time, step, scale});
        events.push_back({hk::ControlEvent::checkin, index, time, step, scale});
    }
    return events;
}

TEST_F(RenderDriverPathsTest, ControlsAreReadInOrderAtTheCommandsTimeEachCheckedInAtOnce)
{
    // Three different values, so that time, step and scale cannot be swapped unnoticed.
    host.settings.time = 37;
    host.settings.timeStep = 3;
    host.settings.timeScale = 30;
    const auto reads = readsAt({kControls, kBackOpacity, kFoldRadius, kRenderMode, kPaperColor, kFoldPosition,
                                kFoldDirection, kLightDirection},
                               37, 3, 30);
    const hk::ControlEvent backOut{hk::ControlEvent::checkout, kBackPage, 37, 3, 30};
    const hk::ControlEvent backIn{hk::ControlEvent::checkin, kBackPage, 37, 3, 30};
    for (const PixelFormat format : kDepths) {
        SCOPED_TRACE(format);
        // Paper: "Back Page" stays checked out through the iteration, and is checked in last.
        host.controls.setLayer(kBackPage, mh::kNoLayer);
        ASSERT_EQ(render(format), ErrNone);
        // Nothing clears the control log between the renders, so these exact comparisons depend on
        // events() covering just the latest command.
        auto expected = reads;
        expected.push_back(backOut);
        expected.push_back(backIn);
        EXPECT_EQ(host.controlLog.events(), expected);
        // Nothing to draw: the reads, and no "Back Page" at all.
        host.controls.setSlider(kBackOpacity, 0);
        // Which case applies is settled after the reads, so all eight controls are still read
        // although the result is empty.
        host.controls.setPopup(kRenderMode, kBackPageOnly);
        ASSERT_EQ(render(format), ErrNone);
        EXPECT_EQ(host.controlLog.events(), reads);
        host.controls.setSlider(kBackOpacity, 85);
        host.controls.setPopup(kRenderMode, kFrontAndBackPage);
    }
    // A host that cannot hand out the float colour: "Paper Color" is read again, as 8 bits.
    host.controlLog.failFloatColor(7);
    ASSERT_EQ(render(kFormat16), ErrNone);
    // The refused float read has its own checkout and check-in, and the 8-bit read adds a second
    // pair. Error 7 does not become the render's result.
    auto twice = readsAt({kControls, kBackOpacity, kFoldRadius, kRenderMode, kPaperColor, kPaperColor,
                          kFoldPosition, kFoldDirection, kLightDirection},
                         37, 3, 30);
    twice.push_back(backOut);
    twice.push_back(backIn);
    EXPECT_EQ(host.controlLog.events(), twice);
    expectNothingHeld();
}

TEST_F(RenderDriverPathsTest, TheScratchWorldIsTheInputsSizeInTheOutputsFormatWithNoFlags)
{
    useBackLayer();
    for (const PixelFormat format : kDepths) {
        SCOPED_TRACE(format);
        calls.newWorlds.clear();
        // An output larger than the input, as frame setup asks for when the curl reaches out.
        mh::OwnedWorld output(kWidth + 17, kHeight + 9, format);
        // The output is 113 × 81 and the layer 40 × 30, so a recorded 96 × 72 can have come from
        // neither.
        ASSERT_EQ(render(format, output.get()), ErrNone);
        ASSERT_EQ(calls.newWorlds.size(), 1u);
        EXPECT_EQ(calls.newWorlds[0].width, kWidth);
        EXPECT_EQ(calls.newWorlds[0].height, kHeight);
        EXPECT_EQ(calls.newWorlds[0].format, format);
        EXPECT_EQ(calls.newWorlds[0].flags, 0);
        expectNothingHeld();
    }
}

TEST_F(RenderDriverPathsTest, TheIterationCoversTheWholeOutputWithNoSourceAndTheExtentAsItsProgress)
{
    for (const PixelFormat format : kDepths) {
        SCOPED_TRACE(format);
        log.clear();
        mh::OwnedWorld output(kWidth, kHeight, format);
        // The extent spans 29 - 5 = 24 rows, which is the expected final value below; the output's
        // own height would give 72.
        output.world().extent = Rect{3, 5, 60, 29};
        ASSERT_EQ(render(format, output.get()), ErrNone);
        ASSERT_EQ(log.iterations.size(), 1u);
        const HostCallLog::Iteration& it = log.iterations[0];
        EXPECT_EQ(it.base, 0);
        EXPECT_EQ(it.final, 24);
        EXPECT_EQ(it.source, nullptr);
        EXPECT_EQ(it.area, nullptr);
        // With no source world passed, the kernel depends on this pointer for what it draws from.
        EXPECT_NE(it.userData, nullptr);
        EXPECT_EQ(it.destination, output.get());
        expectNothingHeld();
    }
}

// The three failures follow the order of the steps: create, copy, check in. Each is switched off
// before the next is set, or the render would stop too early to reach it.
TEST_F(RenderDriverPathsTest, AFailedBackPageStepIsTheResultAndTheScratchWorldGoesBeforeTheCheckIn)
{
    useBackLayer();
    for (const PixelFormat format : kDepths) {
        SCOPED_TRACE(format);
        // The host refuses the scratch world: nothing to dispose, "Back Page" checked in on the way out.
        host.worldLog.refuseWith = 1234;
        calls = Calls{};
        log.clear();
        EXPECT_EQ(render(format), 1234);
        EXPECT_EQ(calls.newWorlds.size(), 1u);
        EXPECT_EQ(calls.backPageCheckinsAtDispose, -1);
        // The counts are not reset before this stage and carry over from the previous depth, so
        // the two are compared with each other rather than with 1.
        EXPECT_EQ(host.controlLog.checkins(kBackPage), host.controlLog.checkouts(kBackPage));
        EXPECT_TRUE(log.iterations.empty());
        expectNothingHeld();
        host.worldLog.refuseWith = ErrNone;

        // The copy into it fails: the scratch world is disposed while "Back Page" is still held.
        host.controlLog.resetCounts();
        log.copyResult = 91;
        calls = Calls{};
        // Clearing the log leaves the injected copyResult in place, as the 91 below shows.
        log.clear();
        EXPECT_EQ(render(format), 91);
        EXPECT_EQ(calls.backPageCheckinsAtDispose, 0);
        EXPECT_EQ(host.controlLog.checkins(kBackPage), 1);
        EXPECT_TRUE(log.iterations.empty());
        expectNothingHeld();
        log.copyResult = ErrNone;

        // The early check-in fails: that is the result, and it is not checked in a second time.
        host.controlLog.resetCounts();
        host.controlLog.failCheckin(kBackPage, 92);
        calls = Calls{};
        log.clear();
        EXPECT_EQ(render(format), 92);
        // The log counts the failed check-in as made, so a retry would show as 2.
        EXPECT_EQ(host.controlLog.checkins(kBackPage), 1);
        // Here the check-in was tried first and the dispose came after it, the reverse of the
        // failed copy.
        EXPECT_EQ(calls.backPageCheckinsAtDispose, 1);
        EXPECT_TRUE(log.iterations.empty());
        expectNothingHeld();
        host.controlLog.failCheckin(kBackPage, ErrNone);
    }
}

TEST_F(RenderDriverPathsTest, FillAndCopyResultsAreTheRendersResult)
{
    // Back-page-only cases end in a fill, and the others in a copy of the input.
    const struct {
        const char* name;
        bool zeroOpacity;
        bool nothingFolded;
        int32_t mode;
        bool fills; ///< else copies
    } cases[] = {
        {"no opacity, back page", true, false, kBackPageOnly, true},
        {"nothing folded, back page", false, true, kBackPageOnly, true},
        {"nothing folded, front and back", false, true, kFrontAndBackPage, false},
        {"nothing folded, front page", false, true, kFrontPageOnly, false},
    };
    for (const auto& c : cases) {
        for (const PixelFormat format : kDepths) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(format));
            host.controls.setSlider(kBackOpacity, c.zeroOpacity ? 0 : 85);
            // The corner (96, 72) folds nothing, while (72, 36) does fold, so the zero-opacity
            // case is settled by its opacity alone.
            host.controls.setPoint(kFoldPosition, c.nothingFolded ? kWidth : kWidth * 3 / 4,
                                   c.nothingFolded ? kHeight : kHeight / 2);
            host.controls.setPopup(kRenderMode, c.mode);
            // Just the expected call is made to fail, with its own code, so 61 or 62 tells which
            // one ran; the wrong call would return ErrNone.
            log.fillResult = c.fills ? 61 : ErrNone;
            log.copyResult = c.fills ? ErrNone : 62;
            log.clear();
            EXPECT_EQ(render(format), c.fills ? 61 : 62);
            EXPECT_TRUE(log.iterations.empty());
            expectNothingHeld();
        }
    }
}

// The colours of the most common opaque pixel: on the flat side of "Back Page", with no layer and
// full opacity, the back is the paper colour itself, unshaded and stored without compositing.
template <class Pixel> std::tuple<double, double, double> commonOpaqueColour(const mh::OwnedWorld& w, double white)
{
    std::map<std::tuple<double, double, double>, int> seen;
    for (int32_t y = 0; y < w.height(); ++y)
        for (int32_t x = 0; x < w.width(); ++x) {
            const Pixel& p = w.at<Pixel>(x, y);
            // Leaves out transparent and partly covered pixels, whose colours are not the plain
            // paper colour.
            if (double(p.alpha) == white)
                ++seen[{double(p.red), double(p.green), double(p.blue)}];
        }
    std::tuple<double, double, double> best{};
    int most = 0;
    // A tie keeps the smallest colour in map order, and a frame without opaque pixels gives (0, 0,
    // 0).
    for (const auto& [colour, count] : seen)
        if (count > most) {
            best = colour;
            most = count;
        }
    return best;
}

TEST_F(RenderDriverPathsTest, PaperColourAtEachDepthFollowsTheHostsVersion)
{
    host.controls.setLayer(kBackPage, mh::kNoLayer);
    host.controls.setPopup(kRenderMode, kBackPageOnly);
    host.controls.setSlider(kBackOpacity, 100);
    host.controls.setColor(kPaperColor, Pixel8{255, 196, 160, 180});
    // Unlike the 8-bit colour in every channel, so the result shows which of the two was used.
    host.controls.setFloatColor(kPaperColor, PixelF32{0.5f, 0.25f, 0.75f, 0.125f});
    // 1/255 as a float. The colours are compared for exact equality, so the expected products need
    // the same single-precision rounding.
    constexpr float k255 = 0.003921568859368563f;
    using Colour = std::tuple<double, double, double>;
    const Colour eight{196, 160, 180};
    // The float colour × 32768: 0.25 gives 8192, 0.75 gives 24576 and 0.125 gives 4096.
    const Colour sixteenFromFloat{8192, 24576, 4096};
    const Colour sixteenFrom8{25186, 20560, 23130}; // round(v × 32768 / 255)
    const Colour floatFromFloat{0.25f, 0.75f, 0.125f};
    const Colour floatFrom8{196 * k255, 160 * k255, 180 * k255};
    // The float colour is used from 12.11 on. The rows sit on both sides of that limit, and 11.99
    // shows that a high minor does not make up for a lower major.
    const struct {
        int16_t major, minor;
        ErrCode floatColorFailure;
        Colour at16, atFloat;
    } versions[] = {
        {13, 28, ErrNone, sixteenFromFloat, floatFromFloat},
        {12, 11, ErrNone, sixteenFromFloat, floatFromFloat},
        {12, 10, ErrNone, sixteenFrom8, floatFrom8},
        {11, 99, ErrNone, sixteenFrom8, floatFrom8},
        {-1, 20, ErrNone, sixteenFrom8, floatFrom8}, // compared as signed numbers
        {13, 28, 7, sixteenFrom8, floatFrom8},       // the float colour refused
    };
    for (const auto& v : versions) {
        SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor) + " " + std::to_string(v.floatColorFailure));
        host.settings.versionMajor = v.major;
        host.settings.versionMinor = v.minor;
        host.controlLog.failFloatColor(v.floatColorFailure);
        ASSERT_EQ(render(kFormat8), ErrNone);
        // The 8-bit result is the same in every row, whatever the version or the float colour's
        // failure.
        EXPECT_EQ(commonOpaqueColour<Pixel8>(ownOutput, 255), eight);
        ASSERT_EQ(render(kFormat16), ErrNone);
        EXPECT_EQ(commonOpaqueColour<Pixel16>(ownOutput, 32768), v.at16);
        ASSERT_EQ(render(kFormatFloat), ErrNone);
        EXPECT_EQ(commonOpaqueColour<PixelF32>(ownOutput, 1.0), v.atFloat);
        expectNothingHeld();
    }
}

} // namespace
} // namespace lw::test
