// The effect's nine controls as the host stores them: their positions in the parameter array, their
// persistent ids, their names and the values of the two mode popups.
#pragma once

#include "entry/ControlNames.h"

#include <cstdint>

namespace lw {

// Positions in the host's parameter array; index 0 is the layer the effect is applied to.
inline constexpr int32_t kInputLayer = 0;
inline constexpr int32_t kControls = 1;
inline constexpr int32_t kFoldPosition = 2;
inline constexpr int32_t kFoldDirection = 3;
inline constexpr int32_t kFoldRadius = 4;
inline constexpr int32_t kLightDirection = 5;
inline constexpr int32_t kRenderMode = 6;
inline constexpr int32_t kBackPage = 7;
inline constexpr int32_t kBackOpacity = 8;
inline constexpr int32_t kPaperColor = 9;

/// The nine controls and the input layer.
inline constexpr int32_t kParamCount = 10;

// Persistent ids under which the host stores the values in projects; they never change.
inline constexpr int32_t kControlsId = 8;
inline constexpr int32_t kFoldPositionId = 1;
inline constexpr int32_t kFoldDirectionId = 2;
inline constexpr int32_t kFoldRadiusId = 3;
inline constexpr int32_t kLightDirectionId = 4;
inline constexpr int32_t kRenderModeId = 7;
inline constexpr int32_t kBackPageId = 5;
inline constexpr int32_t kBackOpacityId = 9;
inline constexpr int32_t kPaperColorId = 6;

// The names, the effect's public ones: the declaration and the front ends read the same constants.
using identity::kBackOpacityName;
using identity::kBackPageName;
using identity::kControlsName;
using identity::kFoldDirectionName;
using identity::kFoldPositionName;
using identity::kFoldRadiusName;
using identity::kLightDirectionName;
using identity::kPaperColorName;
using identity::kRenderModeName;

/// Values of "Controls" (choices count from 1; 2 is the separator entry).
enum ControlsMode : int32_t {
    kClassicUi = 1,
    kControlsSeparator = 2,
    kTopLeftCorner = 3,
    kTopRightCorner = 4,
    kBottomLeftCorner = 5,
    kBottomRightCorner = 6,
};

/// Values of "Render".
enum RenderMode : int32_t {
    kFrontAndBackPage = 1,
    kBackPageOnly = 2,
    kFrontPageOnly = 3,
};

} // namespace lw
