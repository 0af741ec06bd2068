// Frame setup: how far the turned sheet reaches, as the output's size and origin.
#pragma once

#include "host/CallContext.h"

namespace lw {

/// The FrameSetup handler; always returns ErrNone.
ErrCode setupFrame(CallContext& context);

} // namespace lw
