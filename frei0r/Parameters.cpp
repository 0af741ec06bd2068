#include "frei0r/Parameters.h"

#include "entry/ControlNames.h"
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

// The parameters as f0r_get_param_info gives them, made from the table.
constexpr int f0rType(ParamType type)
{
    return type == ParamType::color ? F0R_PARAM_COLOR : type == ParamType::toggle ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
}
constexpr std::array<f0r_param_info_t, kParamTotal> infosOf(Kind kind)
{
    std::array<f0r_param_info_t, kParamTotal> infos{};
    for (int i = 0; i < paramCount(kind); ++i) {
        const ParamRow& row = kParams[std::size_t(i)];
        infos[std::size_t(i)] = {row.name, f0rType(row.type), row.view(kind).explanation};
    }
    return infos;
}
constexpr std::array<f0r_param_info_t, kParamTotal> kTransitionInfos = infosOf(Kind::transition);
constexpr std::array<f0r_param_info_t, kParamTotal> kFilterInfos = infosOf(Kind::filter);

// The choices the editors list are the ones these parameters pick from.
static_assert(choiceCount(kParams[kCornerParam].transition.choices) == kCornerChoices);
static_assert(choiceCount(kParams[kCornerParam].filter.choices) == kCornerChoices);
static_assert(choiceCount(kParams[kRenderModeParam].filter.choices) == kRenderChoices);
static_assert(choiceCount(kParams[kBackPageParam].transition.choices) == int(std::size(kTransitionBacks)));
static_assert(choiceCount(kParams[kBackPageParam].filter.choices) == int(std::size(kFilterBacks)));

// Where each number parameter is kept; every one runs from 0 to 1. The paper colour is not a number.
constexpr double Settings::*kFields[kParamTotal] = {
    &Settings::progress, &Settings::corner,         &Settings::foldDirection, &Settings::foldX,       &Settings::foldY,
    &Settings::radius,   &Settings::lightDirection, &Settings::renderMode,    &Settings::backOpacity, nullptr,
    &Settings::backPage, &Settings::reverse,        &Settings::secondTurns,
};

double clamped(double value, double was) { return std::isnan(value) ? was : std::clamp(value, kParamLow, kParamHigh); }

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
    const int light = declared.indexOf(identity::kLightDirectionName, kParamAngle);
    s.lightDirection = turnOf(fixedToDouble(declared.declared(light).value.angle.defaultValue));
    const int render = declared.indexOf(identity::kRenderModeName, kParamPopup);
    for (int i = 0; i < kRenderChoices; ++i)
        if (declared.choiceOf(render, kRenderLabels[std::size_t(i)]) ==
            declared.declared(render).value.popup.defaultValue)
            s.renderMode = valueOfChoice(i, kRenderChoices);
    const int opacity = declared.indexOf(identity::kBackOpacityName, kParamFixedSlider);
    s.backOpacity = fixedToDouble(declared.declared(opacity).value.slider.defaultValue) / 100.0;
    const int paper = declared.indexOf(identity::kPaperColorName, kParamColor);
    const Pixel8 c = declared.declared(paper).value.color.defaultValue;
    s.paper = {float(c.red) / 255, float(c.green) / 255, float(c.blue) / 255};
    // "Back Page" shows the layer itself unless told: the picture, the parameter's 0.
    const int back = declared.indexOf(identity::kBackPageName, kParamLayer);
    s.backPage = declared.declared(back).value.layer.defaultLayer == -1 ? 0.0 : 1.0;
    return s;
}

const f0r_param_info_t* paramInfo(Kind kind, int index)
{
    if (index < 0 || index >= paramCount(kind))
        return nullptr;
    return kind == Kind::transition ? &kTransitionInfos[std::size_t(index)] : &kFilterInfos[std::size_t(index)];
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
    field = kParams[std::size_t(index)].type == ParamType::toggle ? switched(v, field) : clamped(v, field);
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
