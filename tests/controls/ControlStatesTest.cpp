// Greying out controls: through the real library for the whole command, and directly for the rule
// that decides which types fold away when disabled.
#include "controls/ControlStates.h"
#include "controls/Controls.h"
#include "host/HostError.h"
#include "tests/hostkit/Broker.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <vector>

namespace lw {
namespace {

using hk::UiUpdate;
using Updates = std::vector<UiUpdate>;

// The two flag words of an expected UiUpdate, after its control index: kDisabled belongs to the UI
// flags, kCollapsed to the parameter flags, and kOff is a clear word in either place.
constexpr int32_t kOff = 0;
constexpr int32_t kDisabled = kUiFlagDisabled;
constexpr int32_t kCollapsed = kParamFlagCollapsed;

// Every TEST_P below runs once for each of the two commands in the instantiation, so both must
// send the same updates in the same order.
class ControlStatesTest : public test::EffectTest, public ::testing::WithParamInterface<HostCommand> {
protected:
    // The controls exist only once the effect has declared them, so ParamsSetup has to succeed
    // before a popup can be set or a control expanded.
    void SetUp() override
    {
        OutData out{};
        ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    }

    /// Shows the four dependent controls expanded, as a user might have left them, so that a
    /// collapse can only come from the update.
    void expandAll()
    {
        for (const int32_t index : {kFoldDirection, kBackPage, kBackOpacity, kPaperColor})
            host.controls.setCollapsed(index, false);
    }

    // Sets both popups, then sends the command under test and returns its code. The logged updates
    // pile up from one call to the next until resetCounts, which a test that sends twice has to
    // allow for.
    ErrCode send(int32_t controlsMode, int32_t renderMode)
    {
        host.controls.setPopup(kControls, controlsMode);
        host.controls.setPopup(kRenderMode, renderMode);
        OutData out{};
        return host.send(GetParam(), out);
    }
};

INSTANTIATE_TEST_SUITE_P(BothCommands, ControlStatesTest,
                         ::testing::Values(HostCommand::UserChangedParam, HostCommand::UpdateParamsUi));

TEST_P(ControlStatesTest, DefaultsDisableFoldDirectionAndEnableTheBackPage)
{
    // Without expandAll the controls stand as declared. Controls 7, 8 and 9 are enabled here and
    // still report collapsed, so that flag comes from their declaration and not from the update.
    ASSERT_EQ(send(kBottomRightCorner, kFrontAndBackPage), ErrNone);
    EXPECT_EQ(
        host.controlLog.uiUpdates(),
        (Updates{{3, kDisabled, kCollapsed}, {7, kOff, kCollapsed}, {8, kOff, kCollapsed}, {9, kOff, kCollapsed}}));
}

TEST_P(ControlStatesTest, ModesDecideEachUpdate)
{
    struct Case {
        int32_t controlsMode;
        int32_t renderMode;
        Updates expected;
    };
    // The two popups act apart: Fold Direction (3) is enabled only under the classic UI, and the
    // back-page controls (7, 8, 9) are disabled only when the front page alone is rendered. The
    // separator entry of the Controls popup behaves like a corner.
    const Case cases[] = {
        {kBottomRightCorner,
         kFrontAndBackPage,
         {{3, kDisabled, kCollapsed}, {7, kOff, kOff}, {8, kOff, kOff}, {9, kOff, kOff}}},
        // Only the slider among the back-page controls folds away when disabled.
        {kClassicUi,
         kFrontPageOnly,
         {{3, kOff, kOff}, {7, kDisabled, kOff}, {8, kDisabled, kCollapsed}, {9, kDisabled, kOff}}},
        {kControlsSeparator,
         kBackPageOnly,
         {{3, kDisabled, kCollapsed}, {7, kOff, kOff}, {8, kOff, kOff}, {9, kOff, kOff}}},
        {kTopLeftCorner,
         kFrontPageOnly,
         {{3, kDisabled, kCollapsed}, {7, kDisabled, kOff}, {8, kDisabled, kCollapsed}, {9, kDisabled, kOff}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "controls " << c.controlsMode << ", render " << c.renderMode);
        // Expanded again each time: the host keeps what the previous case's updates set.
        expandAll();
        // Drops the updates of the case before, as the expected list holds the four of this
        // command alone.
        host.controlLog.resetCounts();
        ASSERT_EQ(send(c.controlsMode, c.renderMode), ErrNone);
        EXPECT_EQ(host.controlLog.uiUpdates(), c.expected);
    }
}

TEST_P(ControlStatesTest, EnablingClearsOnlyTheDisabledBitOfWhatTheHostHolds)
{
    expandAll();
    // Leaves the opposite state behind: 3 enabled, 7 to 9 disabled, and only 8 of those collapsed.
    // The second command then reverses every one of them.
    ASSERT_EQ(send(kClassicUi, kFrontPageOnly), ErrNone);
    host.controlLog.resetCounts();
    ASSERT_EQ(send(kTopRightCorner, kFrontAndBackPage), ErrNone);
    // "Back Opacity" stays collapsed from its disabling: enabling sends the flags as they stand.
    EXPECT_EQ(host.controlLog.uiUpdates(),
              (Updates{{3, kDisabled, kCollapsed}, {7, kOff, kOff}, {8, kOff, kCollapsed}, {9, kOff, kOff}}));
}

TEST_P(ControlStatesTest, TheSameModesTwiceSendTheSameUpdatesTwice)
{
    ASSERT_EQ(send(kClassicUi, kFrontPageOnly), ErrNone);
    const Updates first = host.controlLog.uiUpdates();
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(send(kClassicUi, kFrontPageOnly), ErrNone);
    Updates twice = first;
    // No update is left out because the host already holds that state: the log must be the first
    // four updates followed by the same four again, eight in all.
    twice.insert(twice.end(), first.begin(), first.end());
    EXPECT_EQ(host.controlLog.uiUpdates(), twice);
}

TEST_P(ControlStatesTest, TheFirstFailedUpdateEndsTheCommandWithItsCode)
{
    // Fold Direction is the first control updated, so its failure leaves one entry in the log. The
    // refused update is itself logged, and none follows it.
    host.controlLog.failUpdate(kFoldDirection, 321);
    EXPECT_EQ(send(kBottomRightCorner, kFrontAndBackPage), 321);
    EXPECT_EQ(host.controlLog.uiUpdates().size(), 1u);

    // ErrNone lifts the first failure, so the command now gets as far as Back Opacity. The order
    // is 3, 7, 8, 9: three updates are logged and Paper Color's is never sent.
    host.controlLog.failUpdate(kFoldDirection, ErrNone);
    host.controlLog.failUpdate(kBackOpacity, 654);
    host.controlLog.resetCounts();
    EXPECT_EQ(send(kClassicUi, kFrontPageOnly), 654);
    ASSERT_EQ(host.controlLog.uiUpdates().size(), 3u);
    EXPECT_EQ(host.controlLog.uiUpdates().back().index, kBackOpacity);
}

TEST_P(ControlStatesTest, TheSuiteIsAcquiredOncePerCommandAndReleasedOnce)
{
    for (int call = 1; call <= 2; ++call) {
        ASSERT_EQ(send(kClassicUi, kFrontAndBackPage), ErrNone);
        // The broker's counts run on over both commands, so after each one they equal the number
        // of commands sent, although each command makes four updates.
        EXPECT_EQ(host.broker.acquired(kParamUtilsSuite, kParamUtilsSuiteVersion), call);
        EXPECT_EQ(host.broker.released(kParamUtilsSuite, kParamUtilsSuiteVersion), call);
    }
    EXPECT_EQ(host.broker.outstanding(), 0);
    EXPECT_EQ(host.broker.mismatched(), 0);
    // The values come from the parameter array, not from checkouts.
    for (int index = 0; index <= kPaperColor; ++index)
        EXPECT_EQ(host.controlLog.checkouts(index), 0) << index;
}

TEST_P(ControlStatesTest, AMissingSuiteEndsTheCommandWith516)
{
    // With the suite refused the command must fail before its first update, and leave nothing
    // acquired behind.
    host.broker.refuse(kParamUtilsSuite);
    EXPECT_EQ(send(kClassicUi, kFrontAndBackPage), ErrBadCallbackParam);
    EXPECT_TRUE(host.controlLog.uiUpdates().empty());
    EXPECT_EQ(host.broker.outstanding(), 0);
}

// The collapse rule by control type, over a broker whose Param Utils suite records what it is sent.
struct Recorder {
    std::vector<ParamDef> sent;
    std::vector<int32_t> indices;
};

// Stands in for the suite's update function. The definition is stored by value, so the checks can
// read it after the call context has gone.
ErrCode record(void* ref, int32_t index, const ParamDef* param)
{
    auto& r = *static_cast<Recorder*>(ref);
    r.indices.push_back(index);
    r.sent.push_back(*param);
    return ErrNone;
}

TEST(DisableControlTest, CollapsesEveryTypeButTheSevenThatStayOpen)
{
    const ParamUtilsSuite2 suite{&record};
    hk::Broker broker;
    broker.offer(kParamUtilsSuite, kParamUtilsSuiteVersion, &suite);
    Recorder recorder;
    // The smallest input the two calls need: the broker to find the suite, and the recorder as
    // effectRef, which comes back to record() as its ref argument.
    InData in{};
    in.broker = broker.record();
    in.effectRef = &recorder;
    OutData out{};

    for (int32_t type = 0; type <= 13; ++type) {
        SCOPED_TRACE(type);
        ParamDef def{};
        def.type = type;
        def.id = 40 + type;
        def.flags = kParamFlagSupervise;
        def.uiFlags = 1; // an unrelated bit must survive both updates
        // Slot 0 can stay null because both calls address index 1 only.
        ParamDef* params[] = {nullptr, &def};
        recorder = {};
        {
            // One context serves both calls and ends before the checks. It acquires the suite
            // once, which gives the 14 acquisitions counted at the end for 14 types and 28
            // updates.
            CallContext context(&in, &out, params, nullptr);
            ASSERT_EQ(DisableControl(context, 1), ErrNone);
            ASSERT_EQ(EnableControl(context, 1), ErrNone);
        }
        const bool staysOpen =
            type == 0 || type == 4 || type == 5 || type == 6 || type == 7 || type == 11 || type == 12;
        ASSERT_EQ(recorder.sent.size(), 2u);
        EXPECT_EQ(recorder.indices, (std::vector<int32_t>{1, 1}));
        const ParamDef& disabled = recorder.sent[0];
        EXPECT_EQ(disabled.uiFlags, 1 | kUiFlagDisabled);
        EXPECT_EQ(disabled.flags, kParamFlagSupervise | (staysOpen ? 0 : kParamFlagCollapsed));
        EXPECT_EQ(disabled.id, def.id);
        // Enabling starts from the host's record, not from the one just sent, so a collapse sent
        // by the disabling does not carry over into it.
        const ParamDef& enabled = recorder.sent[1];
        EXPECT_EQ(enabled.uiFlags, 1);
        EXPECT_EQ(enabled.flags, kParamFlagSupervise);
        // The host's own record is never written.
        EXPECT_EQ(def.uiFlags, 1);
        EXPECT_EQ(def.flags, kParamFlagSupervise);
    }
    EXPECT_EQ(broker.acquired(kParamUtilsSuite, kParamUtilsSuiteVersion), 14);
    EXPECT_EQ(broker.outstanding(), 0);
}

} // namespace
} // namespace lw
