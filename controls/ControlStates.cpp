#include "controls/ControlStates.h"

#include "controls/Controls.h"
#include "host/HostChecks.h"

namespace lw {
namespace {

// Control types the host shows expanded whatever their flags say; every other type is folded away
// while disabled so the panel does not keep empty space for it.
bool collapsesWhenDisabled(int32_t type)
{
    switch (type) {
    case 0: // layer
    case 4:
    case 5: // colour
    case 6: // point
    case 7: // popup
    case 11:
    case 12:
        return false;
    default:
        return true;
    }
}

ErrCode sendState(CallContext& context, int32_t index, const ParamDef& state)
{
    const auto& suite = context.suites.get<ParamUtilsSuite2>(kParamUtilsSuite, kParamUtilsSuiteVersion);
    if (!suite.updateParamUi)
        return ErrBadCallbackParam;
    return suite.updateParamUi(context.inData->effectRef, index, &state);
}

} // namespace

ErrCode UpdateControlStates(CallContext& context)
{
    if (!paramsPresent(context.params, {kControls, kFoldDirection, kRenderMode, kBackPage, kBackOpacity, kPaperColor}))
        return ErrBadCallbackParam;
    // Both modes are read before anything is sent, so an update cannot change what the next one sees.
    const int32_t controlsMode = context.params[kControls]->value.popup.value;
    const int32_t renderMode = context.params[kRenderMode]->value.popup.value;

    const ErrCode err =
        controlsMode == kClassicUi ? EnableControl(context, kFoldDirection) : DisableControl(context, kFoldDirection);
    if (err != ErrNone)
        return err;

    const bool backPageUnused = renderMode == kFrontPageOnly;
    constexpr int32_t kBackPageControls[] = {kBackPage, kBackOpacity, kPaperColor};
    for (const int32_t index : kBackPageControls) {
        const ErrCode e = backPageUnused ? DisableControl(context, index) : EnableControl(context, index);
        if (e != ErrNone)
            return e;
    }
    return ErrNone;
}

ErrCode DisableControl(CallContext& context, int32_t index)
{
    ParamDef state = *context.params[index];
    state.uiFlags |= kUiFlagDisabled;
    if (collapsesWhenDisabled(state.type))
        state.flags |= kParamFlagCollapsed;
    return sendState(context, index, state);
}

ErrCode EnableControl(CallContext& context, int32_t index)
{
    ParamDef state = *context.params[index];
    state.uiFlags &= ~kUiFlagDisabled;
    return sendState(context, index, state);
}

} // namespace lw
