// Declaring the effect's nine controls to the host.
#pragma once

#include "host/HostInterface.h"

namespace lw {

/// The ParamsSetup handler: adds the controls in display order and writes the parameter count.
ErrCode DeclareControls(InData* inData, OutData* outData);

} // namespace lw
