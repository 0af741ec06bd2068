#include "controls/ControlStates.h"

namespace lw {

ErrCode UpdateControlStates(CallContext&) { return ErrNone; }
ErrCode DisableControl(CallContext&, int32_t) { return ErrNone; }
ErrCode EnableControl(CallContext&, int32_t) { return ErrNone; }

} // namespace lw
