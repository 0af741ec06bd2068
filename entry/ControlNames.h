// The names under which the effect declares its controls and their choices. A front end that finds a
// control by name takes the name from here, and the effect declares its controls with these same
// constants, so a renamed control cannot leave a front end looking for the old name.
#pragma once

#include <array>

namespace lw::identity {

inline constexpr char kControlsName[] = "Controls";
inline constexpr char kFoldPositionName[] = "Fold Position";
inline constexpr char kFoldDirectionName[] = "Fold Direction";
inline constexpr char kFoldRadiusName[] = "Fold Radius";
inline constexpr char kLightDirectionName[] = "Light Direction";
inline constexpr char kRenderModeName[] = "Render";
inline constexpr char kBackPageName[] = "Back Page";
inline constexpr char kBackOpacityName[] = "Back Opacity";
inline constexpr char kPaperColorName[] = "Paper Color";

/// "Controls"' choices in the order declared, "(-" being the separator entry.
inline constexpr std::array<const char*, 6> kControlsLabels = {
    "Classic UI", "(-", "Top Left Corner", "Top Right Corner", "Bottom Left Corner", "Bottom Right Corner"};
/// "Render"'s choices in the order declared.
inline constexpr std::array<const char*, 3> kRenderLabels = {"Front & Back Page", "Back Page", "Front Page"};

} // namespace lw::identity
