// The effect's controls as command-line flags: one flag per control the effect declared, named
// after it, with the control's default, its valid range and its choices as the effect declared them,
// and the parsing of the values users type. Only the spellings (flag names, the short names of
// choices, the help's words) are the command's own.
#pragma once

#include "host/HostInterface.h"
#include "minihost/ControlStore.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lw::values {

enum class ControlKind { Popup, Point, Angle, Slider, Layer, Color };

/// One popup entry: the value, the effect's label and the short name typed on the command line.
struct Choice {
    int32_t value;
    std::string label;
    std::string flagName;
};

/// A control as the command offers it.
struct ControlFlag {
    int32_t index;    ///< position in the host's parameter array
    std::string name; ///< the control's name, e.g. "Fold Radius"
    std::string flag; ///< the flag without dashes, e.g. "fold-radius"
    ControlKind kind;
    std::string defaultText; ///< the default as typed on the command line
    std::string typeName;    ///< what the flag takes, for the help text
    double validMin = 0;     ///< sliders, angles and points: the values accepted
    double validMax = 0;
    std::vector<Choice> choices; ///< popups
};

/// All controls in parameter-array order.
using ControlFlags = std::vector<ControlFlag>;

/// The controls the effect declared, from the host's store after parameter setup. Throws CliError
/// for a control of a type the command cannot offer.
ControlFlags controlFlagsOf(const mh::ControlStore& declared);
/// By flag ("fold-radius", with or without leading dashes) or by name ("Fold Radius"); null if none.
const ControlFlag* findControl(const ControlFlags& flags, const std::string& flagOrName);
/// A turn keys "Controls", "Fold Position" and "Fold Direction" itself: no flag sets them there.
bool keyedByTurn(const ControlFlag& control);

/// "Fold Position": layer pixels at full resolution, or percent of the layer's size.
struct PointSetting {
    double x = 0, y = 0;
    bool percent = false;
};
/// "Back Page": the layer the effect is applied to, no layer, another image, or (a turn) NEXT's
/// picture at each frame, the one beneath the turn.
struct LayerSetting {
    enum Kind { Self, None, File, Next } kind = Self;
    std::string path;
};

/// A parsed value: popup value, point, degrees or slider value, colour, or layer.
using ControlValue = std::variant<int32_t, PointSetting, double, Pixel8, LayerSetting>;

/// Parses what the user typed for a control; throws CliError naming the flag (`where`), the
/// control and, for numbers, the valid range.
ControlValue parseControlValue(const ControlFlag& control, const std::string& text, const std::string& where);

/// "#RGB", "#RRGGBB", "#RRGGBBAA", "R,G,B" or "R,G,B,A" (0 to 255 each), or black, white, grey,
/// transparent.
std::optional<Pixel8> parseColor(const std::string& text);
/// '#' and hex digits alone: meant as a colour, never a file name or a frame pattern, even when
/// parseColor refuses its length ("#0000").
bool spelledAsColor(const std::string& text);

/// The value of a popup's choice label or flag name (case and spacing ignored), or nullopt.
std::optional<int32_t> findChoice(const ControlFlag& control, const std::string& text);

} // namespace lw::values
