// The frei0r plug-ins' parameters in one table: each parameter's name, type, default and
// explanation, and how Kdenlive and Shotcut show it. The plug-ins answer f0r_get_param_info from it,
// and a program built for the build machine writes the editors' descriptions from it, so neither
// can drift from the other. It includes nothing of the effect: that program compiles it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

/// Every number parameter runs from 0 to 1: frei0r's convention, and GStreamer refuses the rest.
inline constexpr double kParamLow = 0.0;
inline constexpr double kParamHigh = 1.0;

/// A fold point reaches a frame beyond each edge, −1 to 2 of the frame's width or height, so that the
/// filter's free fold, keyed by its point, can start and end off the picture. Its parameters carry
/// that range as 0 to 1, as every other number.
inline constexpr double kFoldLow = -1.0;
inline constexpr double kFoldHigh = 2.0;
/// The parameter, 0 to 1, of a fold point at `fraction` of the frame.
constexpr double foldParamOf(double fraction) { return (fraction - kFoldLow) / (kFoldHigh - kFoldLow); }
/// The fraction of the frame, −1 to 2, at a fold point's parameter `value`.
constexpr double foldFractionOf(double value) { return kFoldLow + value * (kFoldHigh - kFoldLow); }

/// A parameter's frei0r type: a number (double), a colour, or a switch (bool, 0 or 1).
enum class ParamType { number, color, toggle };

/// How an editor shows a parameter of one plug-in.
enum class Shown {
    slider,    ///< a keyframable number, shown as value × factor
    choice,    ///< a list of choices, evenly spaced values from 0 to 1
    tickBox,   ///< a switch
    color,     ///< a colour picker
    hidden,    ///< not shown: fixed at its default
    wholeTurn, ///< not shown: keyed from 0 at the first frame to 1 at the last
};

/// One plug-in's view of a parameter.
struct ParamView {
    const char* explanation;     ///< what f0r_get_param_info says
    Shown shown;                 ///< in Kdenlive, and in Shotcut's controls
    const char* label = nullptr; ///< the editors' name for it
    const char* comment = nullptr;
    int factor = 0;               ///< a slider's display factor (100 percent, 360 degrees)
    const char* suffix = nullptr; ///< a slider's unit
    /// A choice's labels, comma separated, in the order of the values 0 to 1.
    const char* choices = nullptr;
    /// A note to whoever reads the description, written before the parameter; lines end in '\n'.
    const char* note = nullptr;
    bool keyframed = false; ///< listed in Shotcut's keyframes, and Kdenlive's timeline shows it
};

struct ParamRow {
    const char* name;
    ParamType type;
    /// The default in the plug-in's units (a colour as 0xRRGGBB): what a fresh instance shows, which
    /// the plug-in itself takes from what the effect declares.
    double byDefault;
    ParamView transition;
    /// The filter's view; the transition's two switches have none.
    ParamView filter = {};

    constexpr const ParamView& view(Kind kind) const { return kind == Kind::transition ? transition : filter; }
};

/// How many choices `choices` (comma separated) holds.
constexpr int choiceCount(std::string_view choices)
{
    int n = 1;
    for (char c : choices)
        n += c == ',';
    return n;
}

namespace table {

// The views both plug-ins share.
inline constexpr ParamView kRadius{.explanation = "Radius of the curl, as a fraction of the frame's height",
                                   .shown = Shown::slider,
                                   .label = "Radius",
                                   .comment = "Radius of the curl, in percent of the frame's height.",
                                   .factor = 100,
                                   .suffix = "%",
                                   .keyframed = true};
inline constexpr ParamView kLightDirection{.explanation = "Direction the light comes from, 0 to 1 for 0 to 360 degrees",
                                           .shown = Shown::slider,
                                           .label = "Light direction",
                                           .comment = "The direction the light comes from.",
                                           .factor = 360,
                                           .suffix = "°",
                                           .keyframed = true};
inline constexpr ParamView kRenderMode{
    .explanation = "What is drawn: 0 front and back of the page, 0.5 the back only, 1 the front only",
    .shown = Shown::choice,
    .label = "Render",
    .choices = "Front and back,Back only,Front only"};
inline constexpr ParamView kBackOpacity{.explanation = "Opacity of the back of the turning page, 0 to 1",
                                        .shown = Shown::slider,
                                        .label = "Back opacity",
                                        .factor = 100,
                                        .suffix = "%",
                                        .keyframed = true};
inline constexpr ParamView kPaperColor{
    .explanation = "Colour of the paper on the back of the page", .shown = Shown::color, .label = "Paper color"};
inline constexpr char kFoldDirection[] =
    "Free fold: direction of the fold line, 0 to 1 for 0 to 360 degrees; the page turns from the side to the "
    "right of it (0 from the bottom edge, 0.25 from the left)";
inline constexpr char kNotUsed[] = "Not used: the transition's free fold sweeps the fold line across the frame";
inline constexpr char kCorners[] = "Top left,Top right,Bottom left,Bottom right,Free fold";

} // namespace table

/// The parameters by position. The transition's free fold sweeps its line across the whole frame as
/// progress runs, so a point on the line means nothing to it; the filter's free fold is a curl
/// placed by its point.
inline constexpr std::array<ParamRow, kParamTotal> kParams = {{
    {.name = "progress",
     .type = ParamType::number,
     .byDefault = 0.0,
     .transition = {.explanation = "How far the page has turned, 0 to 1: 0 is the outgoing picture, 1 the incoming "
                                   "one. In MLT the keys 0=0;-1=1 turn it over the whole transition",
                    .shown = Shown::wholeTurn,
                    .note =
                        "Progress runs from 0 at the composition's first frame to 1 at its last (-1), so a dropped\n"
                        "composition turns over its whole length, however long it is made. It is fixed, not a\n"
                        "switch: Kdenlive 22.12 saves a ticked switch with keyframes as one constant. The plug-in\n"
                        "runs it backwards itself when Reverse is ticked.\n"},
     .filter = {.explanation = "How far the corner has turned, 0 to 1: 0 nothing is folded, 1 the page has turned "
                               "fully away (corner modes)",
                .shown = Shown::slider,
                .label = "Progress",
                .comment = "How far the corner has turned: 0 nothing is folded, 100 the page has turned fully away. "
                           "Key it to turn the page.",
                .factor = 100,
                .suffix = "%",
                .keyframed = true}},
    {.name = "corner",
     .type = ParamType::number,
     .byDefault = 0.75,
     .transition = {.explanation = "The corner that turns: 0 top left, 0.25 top right, 0.5 bottom left, 0.75 bottom "
                                   "right; 1 a free fold, whose line at fold direction sweeps across the frame with "
                                   "progress",
                    .shown = Shown::choice,
                    .label = "Corner",
                    .choices = table::kCorners},
     .filter = {.explanation = "The corner that turns: 0 top left, 0.25 top right, 0.5 bottom left, 0.75 bottom "
                               "right; 1 a free fold set by fold direction and fold x, y",
                .shown = Shown::choice,
                .label = "Corner",
                .choices = table::kCorners}},
    // -60 degrees as a turn.
    {.name = "fold direction",
     .type = ParamType::number,
     .byDefault = 300.0 / 360.0,
     .transition = {.explanation = table::kFoldDirection,
                    .shown = Shown::slider,
                    .label = "Fold direction",
                    .comment = "Free fold: the direction of the fold line. The line sweeps across the frame over the "
                               "composition; the page turns from the side to the right of the direction (0° from the "
                               "bottom edge, 90° from the left).",
                    .factor = 360,
                    .suffix = "°",
                    .keyframed = true},
     .filter = {.explanation = table::kFoldDirection,
                .shown = Shown::slider,
                .label = "Fold direction",
                .comment = "Free fold: the direction of the fold line; the page turns from the side to the right of "
                           "it (0° from the bottom edge, 90° from the left).",
                .factor = 360,
                .suffix = "°",
                .keyframed = true}},
    // 75 % across.
    {.name = "fold x",
     .type = ParamType::number,
     .byDefault = foldParamOf(0.75),
     .transition = {.explanation = table::kNotUsed,
                    .shown = Shown::hidden,
                    .note = "The fold point: the transition's free fold sweeps its line across the whole frame, so "
                            "the point\nmeans nothing to it and is not shown.\n"},
     .filter = {.explanation = "Free fold: a point on the fold line across the width, 0 to 1 for a frame beyond the "
                               "left edge to a frame beyond the right (1/3 the left edge, 2/3 the right)",
                .shown = Shown::slider,
                .label = "Fold X",
                .comment = "Free fold: a point on the fold line across the width, from a frame's width left of the "
                           "picture (0) to a frame's width beyond its right edge (100); 33.3 is the left edge, 66.7 "
                           "the right.",
                .factor = 100,
                .suffix = "%",
                .keyframed = true}},
    // Half way down.
    {.name = "fold y",
     .type = ParamType::number,
     .byDefault = foldParamOf(0.5),
     .transition = {.explanation = table::kNotUsed, .shown = Shown::hidden},
     .filter = {.explanation = "Free fold: a point on the fold line down the height, 0 to 1 for a frame above the "
                               "top edge to a frame below the bottom (1/3 the top edge, 2/3 the bottom)",
                .shown = Shown::slider,
                .label = "Fold Y",
                .comment = "Free fold: a point on the fold line down the height, from a frame's height above the "
                           "picture (0) to a frame's height below its bottom edge (100); 33.3 is the top edge, 66.7 "
                           "the bottom.",
                .factor = 100,
                .suffix = "%",
                .keyframed = true}},
    // The curl's radius is a fraction of the frame's height here, so the effect's default in pixels has
    // no one value: this is the plug-ins' own.
    {.name = "radius",
     .type = ParamType::number,
     .byDefault = 0.08,
     .transition = table::kRadius,
     .filter = table::kRadius},
    {.name = "light direction",
     .type = ParamType::number,
     .byDefault = 300.0 / 360.0,
     .transition = table::kLightDirection,
     .filter = table::kLightDirection},
    {.name = "render mode",
     .type = ParamType::number,
     .byDefault = 0.0,
     .transition = table::kRenderMode,
     .filter = table::kRenderMode},
    {.name = "back opacity",
     .type = ParamType::number,
     .byDefault = 0.85,
     .transition = table::kBackOpacity,
     .filter = table::kBackOpacity},
    {.name = "paper color",
     .type = ParamType::color,
     .byDefault = double(0xc4c4b4),
     .transition = table::kPaperColor,
     .filter = table::kPaperColor},
    {.name = "back page",
     .type = ParamType::number,
     .byDefault = 0.0,
     .transition = {.explanation = "What the back of the turning page shows: 0 the outgoing picture, 0.5 the "
                                   "incoming picture, 1 the paper colour",
                    .shown = Shown::choice,
                    .label = "Back page",
                    .choices = "Outgoing clip,Incoming clip,Paper color"},
     .filter = {.explanation = "What the back of the turning page shows: 0 the picture, 1 the paper colour",
                .shown = Shown::choice,
                .label = "Back page",
                .choices = "Picture,Paper color"}},
    {.name = "reverse",
     .type = ParamType::toggle,
     .byDefault = 0.0,
     .transition = {.explanation = "Runs the turn backwards: a progress p is drawn as 1 - p, so keys that turn the "
                                   "page away bring it back instead",
                    .shown = Shown::tickBox,
                    .label = "Reverse",
                    .comment = "Ticked, the page turns back over the composition instead of turning away: it starts "
                               "on the uncovered clip and ends on the one that turns."}},
    {.name = "second turns",
     .type = ParamType::toggle,
     .byDefault = 0.0,
     .transition = {.explanation = "Which input turns away: off the first, uncovering the second; on the second, "
                                   "uncovering the first. In Kdenlive, on when the outgoing clip is on the upper "
                                   "track",
                    .shown = Shown::tickBox,
                    .label = "Upper track's clip turns away",
                    .comment = "Tick it when the outgoing clip is on the upper track. Unticked, the clip on the lower "
                               "track turns away and uncovers the one above it.",
                    .note = "Kdenlive gives a composition the lower track's clip first, and sets a direction by "
                            "itself\nonly for its own compositions: the user says which clip turns away.\n"}},
}};

/// A plug-in as the editors list it.
struct PluginListing {
    Kind kind;
    const char* name;    ///< the plug-in's frei0r name; MLT's service is frei0r.<name>
    const char* title;   ///< the name the editors list it under
    const char* summary; ///< Kdenlive's description of it
    /// The parameters in the order Kdenlive shows them.
    std::array<int, kParamTotal> kdenliveOrder;
    /// A note at the top of Kdenlive's file; lines end in '\n'.
    const char* kdenliveNote;
};

inline constexpr PluginListing kTransitionListing{
    Kind::transition,
    "leafwright_turn",
    "Page Turn (Leafwright)",
    "The outgoing clip turns away like a page, rolled over a cylinder, and uncovers the incoming one.",
    {kProgressParam, kSecondTurnsParam, kReverseParam, kCornerParam, kFoldDirectionParam, kFoldXParam, kFoldYParam,
     kRadiusParam, kLightDirectionParam, kRenderModeParam, kBackOpacityParam, kPaperColorParam, kBackPageParam},
    "Kdenlive's description of the Leafwright page turn. Copy it into Kdenlive's transitions folder,\n"
    "e.g. ~/.local/share/kdenlive/transitions/. Defaults are the plug-in's own values, which Kdenlive\n"
    "writes to the project as they stand; min and max are in the units shown, value × factor.\n"
    "\"threads\" is fixed at 1: MLT would otherwise hand the plug-in horizontal bands of the frame, from\n"
    "which no page turn can be drawn.\n"};

inline constexpr PluginListing kFilterListing{
    Kind::filter,
    "leafwright_curl",
    "Page Curl (Leafwright)",
    "The clip lifts and rolls over like a page, transparent where it has turned away; lay it over a clip on a "
    "lower track.",
    {kProgressParam, kCornerParam, kFoldDirectionParam, kFoldXParam, kFoldYParam, kRadiusParam, kLightDirectionParam,
     kRenderModeParam, kBackOpacityParam, kPaperColorParam, kBackPageParam},
    "Kdenlive's description of the Leafwright page curl filter. Copy it into Kdenlive's effects folder,\n"
    "e.g. ~/.local/share/kdenlive/effects/. Defaults are the plug-in's own values, which Kdenlive\n"
    "writes to the project as they stand; min and max are in the units shown, value × factor (Kdenlive\n"
    "22.12 ignores an offset on an animated parameter, so the fold point is shown as the plug-in has it).\n"
    "\"threads\" is fixed at 1: MLT would otherwise hand the plug-in horizontal bands of the frame.\n"};

/// The listing of `kind`'s plug-in.
constexpr const PluginListing& listingOf(Kind kind)
{
    return kind == Kind::transition ? kTransitionListing : kFilterListing;
}

/// The words Shotcut finds the filter by, besides its title.
inline constexpr char kShotcutKeywords[] = "page turn curl peel fold transition";

} // namespace lw::frei0r
