#include "geometry/FrameSetup.h"

namespace lw {

ErrCode setupFrame(CallContext&) { return ErrNone; }

} // namespace lw
