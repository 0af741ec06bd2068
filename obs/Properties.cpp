#include "obs/Properties.h"

#include "compose/Turn.h"
#include "host/Units.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lw::obs {
namespace {

// The parameter's value of the choice at `position` of `count`, as the frei0r hosts' lists give it.
double valueOfChoice(int position, int count) { return double(position) / double(count - 1); }

// The position of a parameter's value among `count` choices.
int choiceOfValue(double value, int count) { return int(std::lround(value * double(count - 1))); }

// The popup's choice `choice` (counted from 1), as the effect labelled it.
std::string choiceLabel(const mh::ControlStore& declared, int index, int32_t choice)
{
    const std::string& all = declared.choices(index);
    std::size_t begin = 0;
    for (int32_t i = 1; i < choice; ++i) {
        begin = all.find('|', begin);
        if (begin == std::string::npos)
            throw std::invalid_argument("\"" + std::string(declared.declared(index).name) + "\" has no choice " +
                                        std::to_string(choice));
        ++begin;
    }
    return all.substr(begin, all.find('|', begin) - begin);
}

// What the transition makes of each of `count` evenly spaced values of a parameter, by label: the
// choices follow the plug-ins' own order rather than a second list of it.
template <class Label> std::vector<std::string> choicesOf(double frei0r::Settings::*field, int count, Label label)
{
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) {
        frei0r::Settings s;
        s.*field = valueOfChoice(i, count);
        labels.push_back(label(frei0r::controlsFor(s, frei0r::Kind::transition, 1, 1)));
    }
    return labels;
}

double degreesOf(const mh::ControlStore& declared, int index)
{
    return fixedToDouble(declared.declared(index).value.angle.defaultValue);
}

} // namespace

std::vector<Property> declaredProperties(const mh::ControlStore& declared, const OwnWords& words)
{
    using Type = Property::Type;
    const compose::TurnControls turn(declared);
    const frei0r::Settings defaults = frei0r::declaredSettings(declared);
    const auto name = [&](int index) { return std::string(declared.declared(index).name); };
    const int light = declared.indexOf("Light Direction", kParamAngle);
    const int render = declared.indexOf("Render", kParamPopup);
    const int back = declared.indexOf("Back Page", kParamLayer);
    const int opacity = declared.indexOf("Back Opacity", kParamFixedSlider);
    const int paper = declared.indexOf("Paper Color", kParamColor);
    const std::string freeFold = choiceLabel(declared, turn.mode, turn.freeFold);

    std::vector<Property> list;
    const int corners = int(turn.cornerChoices.size()) + 1;
    list.push_back({kCornerKey, name(turn.mode), Type::choice, frei0r::kCornerParam,
                    choicesOf(&frei0r::Settings::corner, corners,
                              [&](const frei0r::Controls& c) {
                                  return c.corner ? std::string(compose::cornerLabel(*c.corner)) : freeFold;
                              }),
                    0, 0, 0, double(choiceOfValue(defaults.corner, corners))});
    list.push_back({kFoldDirectionKey, name(turn.direction), Type::degrees, frei0r::kFoldDirectionParam, {}, -180.0,
                    180.0, 1.0, degreesOf(declared, turn.direction)});
    // The radius follows the picture's height, as the frei0r transition's does: a scene of any size
    // curls alike.
    list.push_back({"fold_radius", name(turn.radius), Type::fraction, frei0r::kRadiusParam, {}, 0.0, 1.0, 0.005,
                    defaults.radius});
    list.push_back({"light_direction", name(light), Type::degrees, frei0r::kLightDirectionParam, {}, -180.0, 180.0,
                    1.0, degreesOf(declared, light)});
    const int renderCount = int(frei0r::kRenderLabels.size());
    list.push_back({"render", name(render), Type::choice, frei0r::kRenderModeParam,
                    choicesOf(&frei0r::Settings::renderMode, renderCount,
                              [](const frei0r::Controls& c) {
                                  return std::string(frei0r::kRenderLabels[std::size_t(c.renderMode)]);
                              }),
                    0, 0, 0, double(choiceOfValue(defaults.renderMode, renderCount))});
    list.push_back({"back_page", name(back), Type::choice, frei0r::kBackPageParam,
                    choicesOf(&frei0r::Settings::backPage, 3,
                              [&](const frei0r::Controls& c) {
                                  return c.back == frei0r::Back::self       ? words.outgoing
                                         : c.back == frei0r::Back::incoming ? words.incoming
                                                                            : words.paper;
                              }),
                    0, 0, 0, double(choiceOfValue(defaults.backPage, 3))});
    const FixedSliderValue& slider = declared.declared(opacity).value.slider;
    list.push_back({"back_opacity", name(opacity), Type::percent, frei0r::kBackOpacityParam, {},
                    fixedToDouble(slider.sliderMin), fixedToDouble(slider.sliderMax), 1.0,
                    fixedToDouble(slider.defaultValue)});
    const Pixel8 c = declared.declared(paper).value.color.defaultValue;
    list.push_back({"paper_color", name(paper), Type::color, frei0r::kPaperColorParam, {}, 0, 0, 0,
                    double(0xFF000000u | uint32_t(c.blue) << 16 | uint32_t(c.green) << 8 | uint32_t(c.red))});
    return list;
}

int freeFoldChoice(const std::vector<Property>& properties)
{
    for (const Property& p : properties)
        if (p.param == frei0r::kCornerParam) {
            frei0r::Settings s;
            for (int i = 0; i < int(p.choices.size()); ++i) {
                s.corner = valueOfChoice(i, int(p.choices.size()));
                if (!frei0r::controlsFor(s, frei0r::Kind::transition, 1, 1).corner)
                    return i;
            }
        }
    return -1;
}

void setValue(frei0r::Settings& settings, const Property& p, double value)
{
    if (!std::isfinite(value))
        return;
    double v = value;
    switch (p.type) {
    case Property::Type::choice: {
        const int count = int(p.choices.size());
        v = valueOfChoice(int(std::clamp(std::round(value), 0.0, double(count - 1))), count);
        break;
    }
    case Property::Type::degrees:
        v = frei0r::turnOf(value);
        break;
    case Property::Type::fraction:
        break;
    case Property::Type::percent:
        v = value / 100.0;
        break;
    case Property::Type::color: {
        const auto rgba = uint32_t(int64_t(value));
        const f0r_param_color_t color{float(rgba & 0xFF) / 255, float(rgba >> 8 & 0xFF) / 255,
                                      float(rgba >> 16 & 0xFF) / 255};
        frei0r::setParam(settings, frei0r::Kind::transition, p.param, &color);
        return;
    }
    }
    frei0r::setParam(settings, frei0r::Kind::transition, p.param, &v);
}

} // namespace lw::obs
