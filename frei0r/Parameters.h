// The plug-ins' parameters: what hosts show and set, each value kept inside its range, and what the
// values mean to the effect's controls.
#pragma once

#include "compose/Turn.h"
#include "entry/ControlNames.h"
#include "frei0r/Frei0r.h"
#include "frei0r/ParameterTable.h"
#include "host/HostInterface.h"
#include "minihost/ControlStore.h"

#include <array>
#include <cstdint>
#include <optional>

namespace lw::frei0r {

/// What the back of the turning sheet shows.
enum class Back { self, incoming, paper };

/// The parameter values as a host set them; every field is always inside its range.
struct Settings {
    double progress = 0.0;
    double corner = 0.0;
    double foldDirection = 0.0;
    double foldX = 0.0;
    double foldY = 0.0;
    /// The curl's radius is a fraction of the frame's height here, so the effect's default in pixels
    /// has no one value: this is the plug-ins' own.
    double radius = kParams[kRadiusParam].byDefault;
    double lightDirection = 0.0;
    double renderMode = 0.0;
    double backOpacity = 0.0;
    f0r_param_color_t paper{};
    double backPage = 0.0;
    /// The transition's two switches, 0 or 1: the turn runs backwards; the second input turns away.
    double reverse = 0.0;
    double secondTurns = 0.0;
};

/// Degrees as a direction parameter's turn from 0 to 1: -60 is 300 / 360.
double turnOf(double degrees);

/// What the effect declared (the host's store after parameter setup), as the parameters' values:
/// the defaults a fresh instance shows. Throws std::invalid_argument for a control it lacks.
Settings declaredSettings(const mh::ControlStore& declared);

/// "Render"'s choices in the order of the parameter's values 0, 0.5 and 1, by the labels the
/// effect declared.
inline constexpr std::array<const char*, 3> kRenderLabels = identity::kRenderLabels;

/// Name, type and explanation of parameter `index`; null when there is no such parameter.
const f0r_param_info_t* paramInfo(Kind kind, int index);

/// Stores a host's value for `kind`'s parameter `index`, clamped to the parameter's range, a switch
/// to 0 or 1 (NaN leaves the value as it was); an unknown index or a null value changes nothing.
void setParam(Settings& settings, Kind kind, int index, const void* value);
/// Writes the value of `kind`'s parameter `index` where the host points; nothing for an unknown
/// index or null.
void getParam(const Settings& settings, Kind kind, int index, void* value);

/// The settings as the effect's controls, for a frame of width × height pixels.
struct Controls {
    std::optional<compose::Corner> corner; ///< "Controls": the corner that turns; none for the free fold
    double progress;                       ///< how far the turn has gone: corner modes, and the transition's free fold;
                                           ///< already run backwards when the transition is reversed
    bool secondTurns;                      ///< the transition's second input turns away over its first
    double foldX, foldY;                   ///< the filter's free fold: "Fold Position" in pixels
    double foldDegrees;                    ///< free fold: "Fold Direction"
    double radius;                         ///< "Fold Radius" in pixels, inside its valid range
    double lightDegrees;                   ///< "Light Direction"
    int renderMode;                        ///< "Render": its choice labelled kRenderLabels[renderMode]
    Back back;                             ///< "Back Page"
    double backOpacity;                    ///< "Back Opacity", 0 to 100
    Pixel8 paper;                          ///< "Paper Color", opaque
};
Controls controlsFor(const Settings& settings, Kind kind, int width, int height);

} // namespace lw::frei0r
