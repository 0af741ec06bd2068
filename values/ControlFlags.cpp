#include "values/ControlFlags.h"

#include "entry/ControlNames.h"
#include "host/Units.h"
#include "values/CliError.h"
#include "values/DisplayText.h"
#include "values/ParseDouble.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

namespace lw::values {
namespace {

// A Fixed holds -32768 up to just below 32768; typed values stay inside it.
constexpr double kFixedLimit = 32767.0;

std::vector<std::string> splitOn(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!text.empty() && text.back() == sep)
        parts.emplace_back();
    return parts;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Lower case with spaces, '_' and '&' folded, so "Front & Back Page" matches "front-and-back-page".
std::string fold(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '&') {
            out += "and";
        } else if (c == ' ' || c == '_' || c == '-') {
            if (!out.empty() && out.back() != '-')
                out += '-';
        } else {
            out += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    std::string collapsed;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // "front-and-back" from "front & back": the '&' sits between two separators.
        if (out[i] == '-' && i + 1 < out.size() && out[i + 1] == '-')
            continue;
        collapsed += out[i];
    }
    while (!collapsed.empty() && collapsed.back() == '-')
        collapsed.pop_back();
    return collapsed;
}

// A number, or what went wrong with it: not a number at all, or one too large or too small for
// a double (1e400, 1e-400), which is out of any control's range.
struct Number {
    std::optional<double> value;
    bool outOfRange = false;
};

Number readNumber(const std::string& raw)
{
    const std::string s = trim(raw);
    if (s.empty())
        return {};
    double v = 0;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const char* end = s.data() + s.size();
    auto [p, ec] = fromCharsDouble(begin, end, v);
    if (ec == std::errc::result_out_of_range && p == end)
        return {std::nullopt, true};
    if (ec != std::errc() || p != end || !std::isfinite(v))
        return {};
    return {v};
}

std::optional<double> parseNumber(const std::string& raw) { return readNumber(raw).value; }

std::string number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// The command's own spellings: a control's flag and what it takes, and the short names typed for
// choices, by the names and labels the effect declared. A control or choice without one is spelled
// as its name folded ("Classic UI": classic-ui).
struct Spelling {
    const char* name;
    const char* flag;
    const char* typeName; // null: the type's own
};
constexpr Spelling kSpellings[] = {
    {identity::kControlsName, "controls", nullptr},
    {identity::kFoldPositionName, "fold-position", nullptr},
    {identity::kFoldDirectionName, "fold-direction", nullptr},
    {identity::kFoldRadiusName, "fold-radius", "R"},
    {identity::kLightDirectionName, "light-direction", nullptr},
    {identity::kRenderModeName, "render", nullptr},
    {identity::kBackPageName, "back-page", nullptr},
    {identity::kBackOpacityName, "back-opacity", "PERCENT"},
    {identity::kPaperColorName, "paper-color", nullptr},
};
constexpr std::pair<const char*, const char*> kChoiceSpellings[] = {
    {"Top Left Corner", "top-left"},
    {"Top Right Corner", "top-right"},
    {"Bottom Left Corner", "bottom-left"},
    {"Bottom Right Corner", "bottom-right"},
    {"Front & Back Page", "front-and-back"},
    {identity::kBackPageName, "back"},
    {"Front Page", "front"},
};

std::string choiceFlag(const std::string& label)
{
    for (const auto& [known, flag] : kChoiceSpellings)
        if (label == known)
            return flag;
    return fold(label);
}

ControlKind kindOf(const ParamDef& def)
{
    switch (def.type) {
    case kParamPopup:
        return ControlKind::Popup;
    case kParamPoint:
        return ControlKind::Point;
    case kParamAngle:
        return ControlKind::Angle;
    case kParamFixedSlider:
        return ControlKind::Slider;
    case kParamLayer:
        return ControlKind::Layer;
    case kParamColor:
        return ControlKind::Color;
    default:
        throw CliError("the effect's control \"" + std::string(def.name) +
                       "\" is of a type the command cannot offer (" + mh::paramTypeName(def.type) + ")");
    }
}

const char* typeNameOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Popup:
        return "MODE";
    case ControlKind::Point:
        return "X,Y";
    case ControlKind::Angle:
        return "DEGREES";
    case ControlKind::Slider:
        return "N";
    case ControlKind::Layer:
        return "FILE|self|none|next";
    case ControlKind::Color:
        return "COLOR";
    }
    return "VALUE";
}

std::string hexColor(Pixel8 c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.red, c.green, c.blue);
    return buffer;
}

// The control as the command offers it: spelled by the command, valued as the effect declared it.
ControlFlag flagOf(const mh::ControlStore& declared, int index)
{
    const ParamDef& def = declared.declared(index);
    ControlFlag c{index, def.name, fold(def.name), kindOf(def), "", "", 0, 0, {}};
    const char* typeName = nullptr;
    for (const Spelling& s : kSpellings)
        if (c.name == s.name) {
            c.flag = s.flag;
            typeName = s.typeName;
        }
    c.typeName = typeName ? typeName : typeNameOf(c.kind);
    switch (c.kind) {
    case ControlKind::Popup: {
        const auto labels = splitOn(declared.choices(index), '|');
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (!isMenuSeparator(labels[i]))
                c.choices.push_back({int32_t(i + 1), labels[i], choiceFlag(labels[i])});
        for (const Choice& ch : c.choices)
            if (ch.value == def.value.popup.defaultValue)
                c.defaultText = ch.flagName;
        break;
    }
    case ControlKind::Point:
        c.defaultText = number(fixedToDouble(def.value.point.defaultX)) + "%," +
                        number(fixedToDouble(def.value.point.defaultY)) + "%";
        c.validMin = -kFixedLimit;
        c.validMax = kFixedLimit;
        break;
    case ControlKind::Angle:
        c.defaultText = number(fixedToDouble(def.value.angle.defaultValue));
        c.validMin = -kFixedLimit;
        c.validMax = kFixedLimit;
        break;
    case ControlKind::Slider:
        c.defaultText = number(fixedToDouble(def.value.slider.defaultValue));
        c.validMin = fixedToDouble(def.value.slider.validMin);
        c.validMax = fixedToDouble(def.value.slider.validMax);
        break;
    case ControlKind::Layer:
        c.defaultText = def.value.layer.defaultLayer == -1 ? "self" : "none";
        break;
    case ControlKind::Color:
        c.defaultText = hexColor(def.value.color.defaultValue);
        c.validMax = 255;
        break;
    }
    return c;
}

[[noreturn]] void refuse(const std::string& where, const std::string& text, const std::string& why)
{
    throw CliError(where + ": '" + text + "' " + why);
}

double checkedNumber(const ControlFlag& c, const std::string& text, const std::string& part, const std::string& where)
{
    const Number n = readNumber(part);
    if (!n.value && !n.outOfRange)
        refuse(where, text, "is not a number");
    const std::optional<double> v = n.value;
    if (!v || *v < c.validMin || *v > c.validMax)
        refuse(where, text,
               "is out of range: " + c.name + " takes " + number(c.validMin) + " to " + number(c.validMax));
    return *v;
}

} // namespace

ControlFlags controlFlagsOf(const mh::ControlStore& declared)
{
    ControlFlags flags;
    for (int index = 1; index <= declared.count(); ++index)
        flags.push_back(flagOf(declared, index));
    return flags;
}

bool keyedByTurn(const ControlFlag& c)
{
    return c.name == identity::kControlsName || c.name == identity::kFoldPositionName ||
           c.name == identity::kFoldDirectionName;
}

const ControlFlag* findControl(const ControlFlags& flags, const std::string& flagOrName)
{
    std::string key = flagOrName;
    while (!key.empty() && key[0] == '-')
        key.erase(0, 1);
    key = fold(key);
    for (const ControlFlag& c : flags)
        if (c.flag == key || fold(c.name) == key)
            return &c;
    return nullptr;
}

std::optional<int32_t> findChoice(const ControlFlag& control, const std::string& text)
{
    const std::string key = fold(text);
    for (const Choice& ch : control.choices)
        if (fold(ch.flagName) == key || fold(ch.label) == key)
            return ch.value;
    return std::nullopt;
}

std::optional<Pixel8> parseColor(const std::string& raw)
{
    const std::string text = fold(trim(raw));
    if (text == "black")
        return Pixel8{255, 0, 0, 0};
    if (text == "white")
        return Pixel8{255, 255, 255, 255};
    if (text == "grey" || text == "gray")
        return Pixel8{255, 128, 128, 128};
    if (text == "transparent")
        return Pixel8{0, 0, 0, 0};
    if (!text.empty() && text[0] == '#') {
        std::string hex = text.substr(1);
        // #RGB stands for #RRGGBB.
        if (hex.size() == 3)
            hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if ((hex.size() != 6 && hex.size() != 8) ||
            !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        auto byte = [&](std::size_t i) { return uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)); };
        return Pixel8{hex.size() == 8 ? byte(6) : uint8_t(255), byte(0), byte(2), byte(4)};
    }
    const auto parts = splitOn(raw, ',');
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    uint8_t v[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto n = parseNumber(parts[i]);
        if (!n || *n < 0 || *n > 255 || *n != std::floor(*n))
            return std::nullopt;
        v[i] = uint8_t(*n);
    }
    return Pixel8{v[3], v[0], v[1], v[2]};
}

bool spelledAsColor(const std::string& raw)
{
    const std::string text = trim(raw);
    return text.size() > 1 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

ControlValue parseControlValue(const ControlFlag& c, const std::string& text, const std::string& where)
{
    switch (c.kind) {
    case ControlKind::Popup: {
        if (auto v = findChoice(c, text))
            return *v;
        std::string names;
        for (const Choice& ch : c.choices)
            names += (names.empty() ? "" : ", ") + ch.flagName;
        refuse(where, text, "is not a choice of " + c.name + " (" + names + ")");
    }
    case ControlKind::Point: {
        const auto parts = splitOn(text, ',');
        if (parts.size() != 2)
            refuse(where, text, "is not a point X,Y (pixels, or percent of the layer as X%,Y%)");
        PointSetting p;
        std::string px = trim(parts[0]), py = trim(parts[1]);
        const bool percentX = !px.empty() && px.back() == '%', percentY = !py.empty() && py.back() == '%';
        if (percentX != percentY)
            refuse(where, text, "mixes pixels and percent");
        if (percentX)
            px.pop_back(), py.pop_back();
        p.percent = percentX;
        p.x = checkedNumber(c, text, px, where);
        p.y = checkedNumber(c, text, py, where);
        return p;
    }
    case ControlKind::Angle:
    case ControlKind::Slider:
        return checkedNumber(c, text, text, where);
    case ControlKind::Layer: {
        const std::string key = fold(text);
        if (key == "self")
            return LayerSetting{LayerSetting::Self, {}};
        if (key == "none")
            return LayerSetting{LayerSetting::None, {}};
        if (key == "next")
            return LayerSetting{LayerSetting::Next, {}};
        if (trim(text).empty())
            refuse(where, text, "is not a file, self, none or next");
        return LayerSetting{LayerSetting::File, text};
    }
    case ControlKind::Color: {
        const auto color = parseColor(text);
        if (!color)
            refuse(where, text, "is not a colour (#RGB, #RRGGBB, #RRGGBBAA or R,G,B with 0 to 255 each)");
        return *color;
    }
    }
    refuse(where, text, "cannot be parsed");
}

} // namespace lw::values
