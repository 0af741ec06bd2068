// The transition's properties in OBS's dialog: the effect's controls by the names, ranges and
// defaults the effect declared, in the units the effect uses (degrees, percent), and what their
// values mean to the frei0r transition's parameters, which turn the page.
#pragma once

#include "frei0r/Parameters.h"
#include "minihost/ControlStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lw::obs {

/// One property of the dialog.
struct Property {
    enum class Type { choice, degrees, fraction, percent, color };
    const char* key;   ///< its key in saved scenes
    std::string label; ///< the effect's name of the control
    Type type;
    frei0r::Param param;              ///< the transition's parameter it sets
    std::vector<std::string> choices; ///< a choice's labels, in the order of the parameter's values
    double min = 0.0, max = 0.0, step = 0.0;
    /// A choice's position, a number's value, a colour as OBS keeps it (0xFFBBGGRR).
    double defaultValue = 0.0;
};

/// The key of the choice that picks the corner, and its position of the free fold.
inline constexpr const char* kCornerKey = "corner";
/// The key of the free fold's direction, shown only when the free fold is chosen.
inline constexpr const char* kFoldDirectionKey = "fold_direction";

/// The words of the module's own: the back page's three choices (the outgoing scene, the incoming
/// scene, the paper colour), in OBS's locale.
struct OwnWords {
    std::string outgoing;
    std::string incoming;
    std::string paper;
};

/// The dialog's properties from what the effect declared at parameter setup. Throws
/// std::invalid_argument for a control the effect lacks.
std::vector<Property> declaredProperties(const mh::ControlStore& declared, const OwnWords& words);

/// The position of the free fold among the corner choices.
int freeFoldChoice(const std::vector<Property>& properties);

/// Sets the parameter of `property` in `settings` from a value as a saved scene holds it; a value
/// out of range is brought into it (a choice to the nearest, an angle turned into 0 to 360 degrees).
void setValue(frei0r::Settings& settings, const Property& property, double value);

} // namespace lw::obs
