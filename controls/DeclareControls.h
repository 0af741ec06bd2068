// Declaring the effect's nine controls to the host.
#pragma once

#include "host/HostInterface.h"

namespace lw {

/// The ParamsSetup handler: adds the controls in display order and writes the parameter count.
ErrCode DeclareControls(InData* inData, OutData* outData);

/// The choice texts of the two popups, entries separated by '|'.
inline constexpr const char* kControlsChoices =
    "Classic UI|(-|Top Left Corner|Top Right Corner|Bottom Left Corner|Bottom Right Corner";
inline constexpr const char* kRenderChoices = "Front & Back Page|Back Page|Front Page";

} // namespace lw
