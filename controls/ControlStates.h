// Greying out the controls that the current modes do not use.
#pragma once

#include "host/CallContext.h"

namespace lw {

/// The UserChangedParam and UpdateParamsUi handler.
ErrCode UpdateControlStates(CallContext& context);
/// Sends the control at `index` to the host greyed out.
ErrCode DisableControl(CallContext& context, int32_t index);
/// Sends the control at `index` to the host enabled.
ErrCode EnableControl(CallContext& context, int32_t index);

} // namespace lw
