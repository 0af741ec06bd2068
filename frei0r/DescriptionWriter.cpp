#include "frei0r/DescriptionWriter.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace lw::frei0r {
namespace {

// The shortest text that reads back as the same double, as Kdenlive writes values to a project.
std::string number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An XML comment at `indent`, its lines ('\n'-ended) aligned under the first.
std::string comment(std::string_view lines, std::string_view indent)
{
    std::string out(indent);
    out += "<!-- ";
    bool first = true;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        if (!first) {
            out += '\n';
            out += indent;
            out += "     ";
        }
        out += lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        first = false;
    }
    return out + " -->\n";
}

std::string element(const char* tag, const char* text)
{
    return text ? "        <" + std::string(tag) + ">" + escaped(text) + "</" + tag + ">\n" : std::string();
}

// The values of a choice's `count` entries, evenly spaced from 0 to 1: "0;0.5;1".
std::string choiceValues(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ';';
        out += number(kParamLow + (kParamHigh - kParamLow) * double(i) / double(count - 1));
    }
    return out;
}

std::string hexColor(double rgb)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06xff", unsigned(rgb));
    return text;
}

// ` key="value"`.
std::string attribute(const char* key, const std::string& value)
{
    std::string out = " ";
    out += key;
    out += "=\"";
    out += escaped(value);
    out += '"';
    return out;
}

std::string kdenliveParameter(int index, const ParamRow& row, const ParamView& view)
{
    const std::string name = attribute("name", std::to_string(index));
    const std::string byDefault = number(row.byDefault);
    const std::string range = attribute("min", number(kParamLow)) + attribute("max", number(kParamHigh));
    std::string out = view.note ? comment(view.note, "    ") : "";
    std::string head;
    switch (view.shown) {
    case Shown::wholeTurn: {
        // Kdenlive's keys: 0 at the first frame, 1 at the last (-1).
        const std::string keys = "0=" + number(kParamLow) + ";-1=" + number(kParamHigh);
        return out + "    <parameter" + attribute("type", "fixed") + name + attribute("value", keys) +
               attribute("default", keys) + range + "/>\n";
    }
    case Shown::hidden:
        return out + "    <parameter" + attribute("type", "fixed") + name + attribute("value", byDefault) +
               attribute("default", byDefault) + range + "/>\n";
    case Shown::tickBox:
        head = attribute("type", "bool") + name + attribute("default", byDefault) + range;
        break;
    case Shown::choice:
        head = attribute("type", "list") + name + attribute("default", byDefault) +
               attribute("paramlist", choiceValues(choiceCount(view.choices)));
        break;
    case Shown::color:
        head = attribute("type", "color") + name + attribute("default", hexColor(row.byDefault));
        break;
    case Shown::slider:
        head = attribute("type", "animated") + name + attribute("default", byDefault) +
               attribute("min", number(kParamLow * view.factor)) + attribute("max", number(kParamHigh * view.factor)) +
               attribute("factor", std::to_string(view.factor)) + attribute("suffix", view.suffix);
        // The timeline shows the one parameter a turn is keyed by.
        if (index == kProgressParam)
            head += attribute("intimeline", "1");
        break;
    }
    out += "    <parameter" + head + ">\n";
    if (view.shown == Shown::choice)
        out += element("paramlistdisplay", view.choices);
    out += element("name", view.label) + element("comment", view.comment) + "    </parameter>\n";
    return out;
}

} // namespace

std::string titleCase(std::string label)
{
    bool wordStart = true;
    for (char& c : label) {
        if (wordStart)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        wordStart = c == ' ';
    }
    return label;
}

std::string kdenliveDescription(const PluginListing& plugin)
{
    const char* kind = plugin.kind == Kind::transition ? "transition" : "effect";
    const std::string service = std::string("frei0r.") + plugin.name;
    std::string out = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    out += comment(plugin.kdenliveNote, "");
    out += '<';
    out += kind;
    out += attribute("tag", service) + attribute("id", service) + ">\n";
    out += "    <name>";
    out += escaped(plugin.title) + "</name>\n";
    out += "    <description>";
    out += escaped(plugin.summary) + "</description>\n";
    out += "    <author>Leafwright</author>\n";
    // MLT would otherwise hand the plug-in horizontal bands of the frame.
    out += "    <parameter type=\"fixed\" name=\"threads\" value=\"1\" default=\"1\" min=\"1\" max=\"1\"/>\n";
    for (int k = 0; k < paramCount(plugin.kind); ++k) {
        const int index = plugin.kdenliveOrder[std::size_t(k)];
        const ParamRow& row = kParams[std::size_t(index)];
        out += kdenliveParameter(index, row, row.view(plugin.kind));
    }
    out += "</";
    out += kind;
    return out + ">\n";
}

std::string shotcutMetadata()
{
    const PluginListing& plugin = kFilterListing;
    std::string out =
        "// Shotcut's listing of the Leafwright page curl: the plug-in's service and the parameters its\n"
        "// keyframes animate, each by the plug-in's own index and name and its own 0 to 1 range. Install the\n"
        "// folder into Shotcut's share/shotcut/qml/filters/.\n"
        "import QtQuick 2.0\n"
        "import org.shotcut.qml 1.0\n"
        "\n"
        "Metadata {\n"
        "    type: Metadata.Filter\n";
    out += "    name: qsTr(\"" + std::string(plugin.title) + "\")\n";
    out += "    keywords: qsTr('" + std::string(kShotcutKeywords) +
           "', 'search keywords for the Page Curl video filter') + ' leafwright'\n";
    out += "    objectName: '" + std::string(plugin.name) + "'\n";
    out += "    mlt_service: \"frei0r." + std::string(plugin.name) + "\"\n";
    out += "    qml: \"ui.qml\"\n"
           "\n"
           "    keyframes {\n"
           "        allowAnimateIn: true\n"
           "        allowAnimateOut: true\n";
    // Shotcut's simple keyframes: the one parameter a turn is keyed by.
    out += "        simpleProperties: ['" + std::to_string(kProgressParam) + "']\n";
    out += "        parameters: [\n";
    bool first = true;
    for (int index = 0; index < paramCount(plugin.kind); ++index) {
        const ParamView& view = kParams[std::size_t(index)].filter;
        if (!view.keyframed)
            continue;
        out += first ? "" : ",\n";
        out += "            Parameter {\n"
               "                name: qsTr('" +
               titleCase(view.label) +
               "')\n"
               "                property: '" +
               std::to_string(index) +
               "'\n"
               "                isCurve: true\n"
               "                minimum: " +
               number(kParamLow) + "\n                maximum: " + number(kParamHigh) + "\n            }";
        first = false;
    }
    return out + "\n        ]\n    }\n}\n";
}

} // namespace lw::frei0r
