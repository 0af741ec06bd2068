#include "frei0r/Parameters.h"

#include "host/Units.h"

#include <algorithm>
#include <cmath>

namespace lw::frei0r {
namespace {

// A choice is a number from 0 to 1 and picks the nearest of `count` evenly spaced values, as the
// lists of Kdenlive and other frei0r hosts give them.
int choiceOf(double value, int count) { return int(std::lround(value * double(count - 1))); }

// The parameter's value of the choice at `position` of `count`.
double valueOfChoice(int position, int count) { return double(position) / double(count - 1); }

// The corner choices in the order of the parameter's values, the free fold (no corner) last.
constexpr int kCornerChoices = 5;
constexpr std::optional<compose::Corner> kCorners[kCornerChoices] = {
    compose::Corner::topLeft, compose::Corner::topRight, compose::Corner::bottomLeft, compose::Corner::bottomRight,
    std::nullopt};
constexpr int kRenderChoices = int(kRenderLabels.size());
constexpr Back kTransitionBacks[] = {Back::self, Back::incoming, Back::paper};
constexpr Back kFilterBacks[] = {Back::self, Back::paper};

// What the two plug-ins explain alike; the rest (null here) each explains in its own words.
constexpr f0r_param_info_t kShared[kParamTotal] = {
    {"progress", F0R_PARAM_DOUBLE, nullptr},
    {"corner", F0R_PARAM_DOUBLE, nullptr},
    {"fold direction", F0R_PARAM_DOUBLE,
     "Free fold: direction of the fold line, 0 to 1 for 0 to 360 degrees; the page turns from the side to the "
     "right of it (0 from the bottom edge, 0.25 from the left)"},
    {"fold x", F0R_PARAM_DOUBLE, nullptr},
    {"fold y", F0R_PARAM_DOUBLE, nullptr},
    {"radius", F0R_PARAM_DOUBLE, "Radius of the curl, as a fraction of the frame's height"},
    {"light direction", F0R_PARAM_DOUBLE, "Direction the light comes from, 0 to 1 for 0 to 360 degrees"},
    {"render mode", F0R_PARAM_DOUBLE,
     "What is drawn: 0 front and back of the page, 0.5 the back only, 1 the front only"},
    {"back opacity", F0R_PARAM_DOUBLE, "Opacity of the back of the turning page, 0 to 1"},
    {"paper color", F0R_PARAM_COLOR, "Colour of the paper on the back of the page"},
    {"back page", F0R_PARAM_DOUBLE, nullptr},
    {"reverse", F0R_PARAM_BOOL,
     "Runs the turn backwards: a progress p is drawn as 1 - p, so keys that turn the page away bring it back "
     "instead"},
    {"second turns", F0R_PARAM_BOOL,
     "Which input turns away: off the first, uncovering the second; on the second, uncovering the first. In "
     "Kdenlive, on when the outgoing clip is on the upper track"},
};

// The transition's free fold sweeps its line across the whole frame as progress runs, so a point
// on the line means nothing to it; the filter's free fold is a curl placed by its point.
struct OwnInfo {
    f0r_param_info_t transition;
    f0r_param_info_t filter;
};
constexpr OwnInfo kProgressInfo{
    {"progress", F0R_PARAM_DOUBLE,
     "How far the page has turned, 0 to 1: 0 is the outgoing picture, 1 the incoming one. In MLT the keys "
     "0=0;-1=1 turn it over the whole transition"},
    {"progress", F0R_PARAM_DOUBLE,
     "How far the corner has turned, 0 to 1: 0 nothing is folded, 1 the page has turned fully away (corner "
     "modes)"}};
constexpr OwnInfo kCornerInfo{
    {"corner", F0R_PARAM_DOUBLE,
     "The corner that turns: 0 top left, 0.25 top right, 0.5 bottom left, 0.75 bottom right; 1 a free fold, "
     "whose line at fold direction sweeps across the frame with progress"},
    {"corner", F0R_PARAM_DOUBLE,
     "The corner that turns: 0 top left, 0.25 top right, 0.5 bottom left, 0.75 bottom right; 1 a free fold "
     "set by fold direction and fold x, y"}};
constexpr OwnInfo kFoldXInfo{
    {"fold x", F0R_PARAM_DOUBLE, "Not used: the transition's free fold sweeps the fold line across the frame"},
    {"fold x", F0R_PARAM_DOUBLE,
     "Free fold: a point on the fold line across the width, 0 to 1 for a frame beyond the left edge "
     "to a frame beyond the right (1/3 the left edge, 2/3 the right)"}};
constexpr OwnInfo kFoldYInfo{
    {"fold y", F0R_PARAM_DOUBLE, "Not used: the transition's free fold sweeps the fold line across the frame"},
    {"fold y", F0R_PARAM_DOUBLE,
     "Free fold: a point on the fold line down the height, 0 to 1 for a frame above the top edge "
     "to a frame below the bottom (1/3 the top edge, 2/3 the bottom)"}};
constexpr OwnInfo kBackPageInfo{
    {"back page", F0R_PARAM_DOUBLE,
     "What the back of the turning page shows: 0 the outgoing picture, 0.5 the incoming picture, 1 the paper "
     "colour"},
    {"back page", F0R_PARAM_DOUBLE, "What the back of the turning page shows: 0 the picture, 1 the paper colour"}};

// Where each number parameter is kept; every one runs from 0 to 1. The paper colour is not a number.
constexpr double Settings::*kFields[kParamTotal] = {
    &Settings::progress, &Settings::corner,         &Settings::foldDirection, &Settings::foldX,       &Settings::foldY,
    &Settings::radius,   &Settings::lightDirection, &Settings::renderMode,    &Settings::backOpacity, nullptr,
    &Settings::backPage, &Settings::reverse,        &Settings::secondTurns,
};

const OwnInfo* ownInfo(int index)
{
    switch (index) {
    case kProgressParam:
        return &kProgressInfo;
    case kCornerParam:
        return &kCornerInfo;
    case kFoldXParam:
        return &kFoldXInfo;
    case kFoldYParam:
        return &kFoldYInfo;
    case kBackPageParam:
        return &kBackPageInfo;
    default:
        return nullptr;
    }
}

double clamped(double value, double was) { return std::isnan(value) ? was : std::clamp(value, 0.0, 1.0); }

// A switch is off or on; hosts pass 0 and 1 (MLT, GStreamer) or ffmpeg's n and y as those.
double switched(double value, double was) { return std::isnan(value) ? was : value >= 0.5 ? 1.0 : 0.0; }

float clampedChannel(float value, float was) { return std::isnan(value) ? was : std::clamp(value, 0.0f, 1.0f); }

uint8_t eightBit(float channel) { return uint8_t(std::lround(double(channel) * 255.0)); }

} // namespace

double turnOf(double degrees)
{
    const double turns = std::fmod(degrees, 360.0);
    return (turns < 0 ? turns + 360.0 : turns) / 360.0;
}

Settings declaredSettings(const mh::ControlStore& declared)
{
    Settings s;
    const compose::TurnControls turn(declared);
    const int32_t mode = declared.declared(turn.mode).value.popup.defaultValue;
    const std::optional<compose::Corner> corner = turn.cornerOf(mode);
    for (int i = 0; i < kCornerChoices; ++i)
        if (kCorners[i] == corner)
            s.corner = valueOfChoice(i, kCornerChoices);
    const PointValue& point = declared.declared(turn.position).value.point;
    s.foldX = foldParamOf(fixedToDouble(point.defaultX) / 100.0);
    s.foldY = foldParamOf(fixedToDouble(point.defaultY) / 100.0);
    s.foldDirection = turnOf(fixedToDouble(declared.declared(turn.direction).value.angle.defaultValue));
    const int light = declared.indexOf("Light Direction", kParamAngle);
    s.lightDirection = turnOf(fixedToDouble(declared.declared(light).value.angle.defaultValue));
    const int render = declared.indexOf("Render", kParamPopup);
    for (int i = 0; i < kRenderChoices; ++i)
        if (declared.choiceOf(render, kRenderLabels[std::size_t(i)]) ==
            declared.declared(render).value.popup.defaultValue)
            s.renderMode = valueOfChoice(i, kRenderChoices);
    const int opacity = declared.indexOf("Back Opacity", kParamFixedSlider);
    s.backOpacity = fixedToDouble(declared.declared(opacity).value.slider.defaultValue) / 100.0;
    const int paper = declared.indexOf("Paper Color", kParamColor);
    const Pixel8 c = declared.declared(paper).value.color.defaultValue;
    s.paper = {float(c.red) / 255, float(c.green) / 255, float(c.blue) / 255};
    // "Back Page" shows the layer itself unless told: the picture, the parameter's 0.
    const int back = declared.indexOf("Back Page", kParamLayer);
    s.backPage = declared.declared(back).value.layer.defaultLayer == -1 ? 0.0 : 1.0;
    return s;
}

const f0r_param_info_t* paramInfo(Kind kind, int index)
{
    if (index < 0 || index >= paramCount(kind))
        return nullptr;
    if (const OwnInfo* own = ownInfo(index))
        return kind == Kind::transition ? &own->transition : &own->filter;
    return &kShared[index];
}

void setParam(Settings& s, Kind kind, int index, const void* value)
{
    if (!value || index < 0 || index >= paramCount(kind))
        return;
    if (index == kPaperColorParam) {
        const auto& c = *static_cast<const f0r_param_color_t*>(value);
        s.paper = {clampedChannel(c.r, s.paper.r), clampedChannel(c.g, s.paper.g), clampedChannel(c.b, s.paper.b)};
        return;
    }
    double& field = s.*kFields[index];
    const double v = *static_cast<const double*>(value);
    field = kShared[index].type == F0R_PARAM_BOOL ? switched(v, field) : clamped(v, field);
}

void getParam(const Settings& s, Kind kind, int index, void* value)
{
    if (!value || index < 0 || index >= paramCount(kind))
        return;
    if (index == kPaperColorParam)
        *static_cast<f0r_param_color_t*>(value) = s.paper;
    else
        *static_cast<double*>(value) = s.*kFields[index];
}

Controls controlsFor(const Settings& s, Kind kind, int width, int height)
{
    Controls c{};
    c.corner = kCorners[choiceOf(s.corner, kCornerChoices)];
    c.progress = s.reverse != 0.0 ? 1.0 - s.progress : s.progress;
    c.secondTurns = kind == Kind::transition && s.secondTurns != 0.0;
    c.foldX = foldFractionOf(s.foldX) * double(width);
    c.foldY = foldFractionOf(s.foldY) * double(height);
    c.foldDegrees = s.foldDirection * 360.0;
    c.radius = s.radius * double(height);
    c.lightDegrees = s.lightDirection * 360.0;
    c.renderMode = choiceOf(s.renderMode, kRenderChoices);
    // The filter has no incoming picture: its choices are the picture and the paper.
    c.back =
        kind == Kind::transition ? kTransitionBacks[choiceOf(s.backPage, 3)] : kFilterBacks[choiceOf(s.backPage, 2)];
    c.backOpacity = s.backOpacity * 100.0;
    c.paper = {255, eightBit(s.paper.r), eightBit(s.paper.g), eightBit(s.paper.b)};
    return c;
}

} // namespace lw::frei0r
