// The render command: dispatch on the output's depth and draw the page turn.
#pragma once

#include "host/CallContext.h"

namespace lw {

/// The Render handler.
ErrCode renderFrame(CallContext& context);

} // namespace lw
