#include "controls/DeclareControls.h"

namespace lw {

ErrCode DeclareControls(InData*, OutData*) { return ErrNone; }

} // namespace lw
