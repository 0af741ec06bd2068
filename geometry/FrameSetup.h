// Frame setup: how far the turned sheet reaches, as the output's size and origin.
#pragma once

#include "host/CallContext.h"

namespace lw {

/// Largest output width or height frame setup asks of the host.
inline constexpr int32_t kMaxOutputSize = 30000;

/// The FrameSetup handler: reads the controls from the parameter array, checks nothing out, and
/// writes the output's size and origin (or the nothing-to-render flag) into OutData. Returns ErrNone.
ErrCode setupFrame(CallContext& context);

} // namespace lw
