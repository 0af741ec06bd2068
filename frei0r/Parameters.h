// The plug-ins' parameters: what hosts show and set, each value kept inside its range, and what the
// values mean to the effect's controls.
#pragma once

#include "compose/Turn.h"
#include "frei0r/Frei0r.h"
#include "host/HostInterface.h"
#include "minihost/ControlStore.h"

#include <array>
#include <cstdint>
#include <optional>

namespace lw::frei0r {

/// The two plug-ins: the two-input transition and the one-input filter.
enum class Kind { transition, filter };

/// Parameter positions, the same in both plug-ins (hosts such as ffmpeg give values in this order);
/// the last two are the transition's own.
enum Param : int {
    kProgressParam,
    kCornerParam,
    kFoldDirectionParam,
    kFoldXParam,
    kFoldYParam,
    kRadiusParam,
    kLightDirectionParam,
    kRenderModeParam,
    kBackOpacityParam,
    kPaperColorParam,
    kBackPageParam,
    kReverseParam,
    kSecondTurnsParam,
    kParamTotal,
};

/// How many parameters `kind` has: the filter has no direction of its own and no second input.
constexpr int paramCount(Kind kind) { return kind == Kind::transition ? kParamTotal : kReverseParam; }

/// A fold point reaches a frame beyond each edge, −1 to 2 of the frame's width or height, so that the
/// filter's free fold, keyed by its point, can start and end off the picture. Its parameters carry
/// that range as 0 to 1, as every other number: frei0r's convention, and GStreamer refuses the rest.
inline constexpr double kFoldLow = -1.0;
inline constexpr double kFoldHigh = 2.0;
/// The parameter, 0 to 1, of a fold point at `fraction` of the frame.
constexpr double foldParamOf(double fraction) { return (fraction - kFoldLow) / (kFoldHigh - kFoldLow); }
/// The fraction of the frame, −1 to 2, at a fold point's parameter `value`.
constexpr double foldFractionOf(double value) { return kFoldLow + value * (kFoldHigh - kFoldLow); }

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
    double radius = 0.08;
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
inline constexpr std::array<const char*, 3> kRenderLabels = {"Front & Back Page", "Back Page", "Front Page"};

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
