#include "cli/command/Info.h"
#include "compose/Effect.h"
#include "host/Units.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"
#include "values/DisplayText.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace lw::cli {

using compose::Effect;
using values::CliError;
using values::ControlFlag;
using values::ControlFlags;
using values::controlFlagsOf;
using values::findControl;
using values::isMenuSeparator;
using values::localizedText;

namespace {

// What the registration export tells a host before it calls the entry point.
struct Registration {
    bool answered = false;
    std::string name, matchName, category, entryPoint, supportUrl;
    uint32_t kind = 0;
    int32_t interfaceMajor = 0, interfaceMinor = 0;
};

ErrCode registerEffect(void* hostRef, const char* name, const char* matchName, const char* category,
                       const char* entryPoint, uint32_t kind, int32_t interfaceMajor, int32_t interfaceMinor, int32_t,
                       const char* supportUrl)
{
    auto& r = *static_cast<Registration*>(hostRef);
    auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
    r = {true, text(name),     text(matchName), text(category), text(entryPoint), text(supportUrl),
         kind, interfaceMajor, interfaceMinor};
    return ErrNone;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, '|'))
        out.push_back(part);
    return out;
}

std::string hexColor(Pixel8 c)
{
    char b[16];
    std::snprintf(b, sizeof b, "#%02X%02X%02X", c.red, c.green, c.blue);
    return b;
}

std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

nlohmann::json controlJson(const mh::ControlStore& store, const ControlFlags& flags, int index)
{
    const ParamDef& d = store.declared(index);
    nlohmann::json j{
        {"index", index}, {"id", d.id}, {"name", d.name}, {"type", mh::paramTypeName(d.type)}, {"flags", d.flags}};
    if (const ControlFlag* flag = findControl(flags, d.name))
        j["flag"] = "--" + flag->flag;
    switch (d.type) {
    case kParamPopup: {
        j["default"] = d.value.popup.defaultValue;
        nlohmann::json choices = nlohmann::json::array();
        int value = 1;
        for (const std::string& label : split(store.choices(index))) {
            nlohmann::json choice{{"value", value++}, {"label", label}};
            if (isMenuSeparator(label))
                choice["separator"] = true;
            choices.push_back(choice);
        }
        j["choices"] = choices;
        break;
    }
    case kParamPoint:
        j["default"] = {{"xPercent", fixedToDouble(d.value.point.defaultX)},
                        {"yPercent", fixedToDouble(d.value.point.defaultY)}};
        j["restrictToBounds"] = d.value.point.restrictBounds;
        break;
    case kParamAngle:
        j["default"] = fixedToDouble(d.value.angle.defaultValue);
        break;
    case kParamFixedSlider: {
        const FixedSliderValue& s = d.value.slider;
        j["default"] = fixedToDouble(s.defaultValue);
        j["valid"] = {fixedToDouble(s.validMin), fixedToDouble(s.validMax)};
        j["slider"] = {fixedToDouble(s.sliderMin), fixedToDouble(s.sliderMax)};
        j["precision"] = s.precision;
        break;
    }
    case kParamColor:
        j["default"] = hexColor(d.value.color.defaultValue);
        break;
    case kParamLayer:
        j["default"] = d.value.layer.defaultLayer == -1 ? "self" : std::to_string(d.value.layer.defaultLayer);
        break;
    default:
        break;
    }
    return j;
}

// The bits of global setup's flags that this host acts on.
nlohmann::json flagBits(uint32_t flags, uint32_t flags2)
{
    struct Bit {
        int word, bit;
        const char* meaning;
    };
    static constexpr Bit kBits[] = {
        {1, 6, "honours the output world's extent"},
        {1, 9, "output may be larger than the layer"},
        {1, 25, "renders 16-bit worlds"},
        {1, 26, "wants UpdateParamsUi"},
        {2, 27, "renders on several threads at once"},
    };
    nlohmann::json out = nlohmann::json::array();
    for (const Bit& b : kBits)
        if (((b.word == 1 ? flags : flags2) >> b.bit) & 1u)
            out.push_back({{"word", b.word == 1 ? "outFlags" : "outFlags2"}, {"bit", b.bit}, {"meaning", b.meaning}});
    return out;
}

std::string controlLine(const nlohmann::json& c)
{
    std::ostringstream s;
    s << "  " << c["index"].get<int>() << "  id " << c["id"].get<int>() << "  " << c["name"].get<std::string>() << " ("
      << c["type"].get<std::string>() << ")";
    if (c.contains("flag"))
        s << "  " << c["flag"].get<std::string>();
    const auto& d = c["default"];
    s << "\n      default ";
    if (c["type"] == "point")
        s << d["xPercent"].get<double>() << "%, " << d["yPercent"].get<double>() << "%";
    else if (d.is_string())
        s << d.get<std::string>();
    else
        s << d.dump();
    if (c.contains("valid"))
        s << "; valid " << c["valid"][0].get<double>() << " to " << c["valid"][1].get<double>() << ", slider "
          << c["slider"][0].get<double>() << " to " << c["slider"][1].get<double>();
    if (c.contains("choices")) {
        s << "; choices";
        const char* between = " ";
        for (const auto& ch : c["choices"]) {
            s << between;
            between = "; ";
            if (ch.contains("separator"))
                s << "----";
            else
                s << ch["value"].get<int>() << " " << ch["label"].get<std::string>();
        }
    }
    return s.str();
}

} // namespace

int runInfo(const Options& o)
{
    Effect effect(o.effectPath);
    mh::Host& host = effect.host();

    Registration reg;
    if (auto entry = effect.library()->pluginDataEntry())
        if (entry(&reg, &registerEffect, nullptr, nullptr) != ErrNone)
            reg.answered = false;

    OutData about{};
    if (const ErrCode err = host.send(HostCommand::About, about); err != ErrNone)
        throw CliError("the effect refused the about command (code " + std::to_string(err) + ")");
    std::string aboutText(about.returnMessage, strnlen(about.returnMessage, sizeof about.returnMessage));
    for (char& c : aboutText)
        if (c == '\r')
            c = '\n';

    const uint32_t v = effect.globalSetup().version;
    const int stage = int((v >> 9) & 3u);
    static constexpr const char* kStages[] = {"development", "alpha", "beta", "release"};
    nlohmann::json j;
    if (reg.answered)
        j["registration"] = {
            {"name", reg.name},
            {"matchName", reg.matchName},
            {"category", reg.category},
            {"categoryText", localizedText(reg.category)},
            {"entryPoint", reg.entryPoint},
            {"kind", hex(reg.kind)},
            {"interface", std::to_string(reg.interfaceMajor) + "." + std::to_string(reg.interfaceMinor)},
            {"supportUrl", reg.supportUrl}};
    else
        j["registration"] = nullptr;
    j["library"] = effect.library()->path();
    j["version"] = {{"packed", hex(v)},          {"major", (v >> 19) & 0xFu}, {"minor", (v >> 15) & 0xFu},
                    {"patch", (v >> 11) & 0xFu}, {"stage", kStages[stage]},   {"build", v & 0x1FFu}};
    j["about"] = aboutText;
    nlohmann::json controls = nlohmann::json::array();
    const ControlFlags flags = controlFlagsOf(host.controls);
    for (int i = 1; i <= host.controls.count(); ++i)
        controls.push_back(controlJson(host.controls, flags, i));
    j["controls"] = controls;
    const OutData& g = effect.globalSetup();
    j["flags"] = {{"outFlags", hex(uint32_t(g.outFlags))},
                  {"outFlags2", hex(uint32_t(g.outFlags2))},
                  {"bits", flagBits(uint32_t(g.outFlags), uint32_t(g.outFlags2))}};

    if (o.json) {
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    const auto& ver = j["version"];
    std::printf("%s\n", reg.answered ? reg.name.c_str() : "(the library has no registration export)");
    if (reg.answered)
        std::printf("category: %s\nmatch name: %s\nentry point: %s\n", localizedText(reg.category).c_str(),
                    reg.matchName.c_str(), reg.entryPoint.c_str());
    std::printf("version: %u.%u.%u %s, build %u (%s)\n", ver["major"].get<unsigned>(), ver["minor"].get<unsigned>(),
                ver["patch"].get<unsigned>(), ver["stage"].get<std::string>().c_str(), ver["build"].get<unsigned>(),
                ver["packed"].get<std::string>().c_str());
    std::printf("library: %s\n\n%s\n\ncontrols:\n", effect.library()->path().c_str(), aboutText.c_str());
    for (const auto& c : controls)
        std::printf("%s\n", controlLine(c).c_str());
    std::printf("\nflags: out flags %s, out flags2 %s\n", j["flags"]["outFlags"].get<std::string>().c_str(),
                j["flags"]["outFlags2"].get<std::string>().c_str());
    for (const auto& b : j["flags"]["bits"])
        std::printf("  %s bit %d: %s\n", b["word"].get<std::string>().c_str(), b["bit"].get<int>(),
                    b["meaning"].get<std::string>().c_str());
    return 0;
}

} // namespace lw::cli
