// The editors' descriptions of the plug-ins against the plug-ins themselves, so that the two cannot
// drift: Kdenlive's XML (service, every parameter by index, defaults in the plug-in's own units as
// Kdenlive writes them to a project, ranges over their display factor), Shotcut's folder for the
// filter (service, parameter indices and names, defaults), and the parameter table of the editors'
// guide (docs/editors.md). Every number parameter is documented inside 0 to 1, the range frei0r hosts
// such as GStreamer enforce.
#include "frei0r/ParameterTable.h"
#include "frei0r/Parameters.h"
#include "tests/frei0r/Plugin.h"
#include "tests/support/Shell.h"
#include "values/Words.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lw::test {
namespace {

constexpr int kPaper = 9;

f0r_param_info_t paramInfo(Frei0rPlugin& plugin, int index)
{
    f0r_param_info_t p{};
    plugin.getParamInfo(&p, index);
    return p;
}

// The paper colour as the editors write it: "c4c4b4".
std::string hexColor(const f0r_param_color_t& c)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                  int(std::lround(c.b * 255)));
    return s;
}

// Each "A to B" in `text` that is not a display unit's range (degrees, pixels) must lie in 0 to 1.
void expectRangesInUnit(const std::string& text, const std::string& where)
{
    const std::regex range(R"re((-|−)?(\d+(?:\.\d+)?) to (-|−)?(\d+(?:\.\d+)?)(\s*(?:degrees|pixels|°))?)re");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), range); m != std::sregex_iterator(); ++m) {
        if ((*m)[5].matched)
            continue;
        const double low = ((*m)[1].matched ? -1 : 1) * std::stod((*m)[2]);
        const double high = ((*m)[3].matched ? -1 : 1) * std::stod((*m)[4]);
        EXPECT_TRUE(low >= 0 && high <= 1) << where << ": documents the range " << m->str();
    }
}

// ---- Kdenlive -------------------------------------------------------------------------------------

using Attributes = std::map<std::string, std::string>;

std::vector<Attributes> xmlParameters(const std::string& xml)
{
    const std::regex tag(R"(<parameter\s([^>]*)>)"), attribute(R"re((\w+)="([^"]*)")re");
    std::vector<Attributes> out;
    for (auto t = std::sregex_iterator(xml.begin(), xml.end(), tag); t != std::sregex_iterator(); ++t) {
        Attributes a;
        const std::string attributes = (*t)[1];
        for (auto m = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             m != std::sregex_iterator(); ++m)
            a[(*m)[1]] = (*m)[2];
        out.push_back(a);
    }
    return out;
}

// A Kdenlive description against a fresh instance of its plug-in: every parameter described once
// by its frei0r index; its default (or fixed value) the plug-in's own value, unscaled; a number's
// min and max over its factor inside 0 to 1 and around the default; a list's values evenly spaced
// from 0 to 1; threads fixed at 1.
void expectKdenliveDescriptionMatches(const std::string& path, const char* element, Frei0rPlugin& plugin)
{
    SCOPED_TRACE(path);
    const std::string xml = slurpNeeded(path);
    const f0r_plugin_info_t info = plugin.info();
    EXPECT_NE(xml.find("<" + std::string(element) + " tag=\"frei0r." + info.name + "\""), std::string::npos)
        << "not a " << element << " of frei0r." << info.name;

    Frei0rInstance fresh(plugin, 64, 36);
    std::map<int, int> seen;
    bool fixedThreads = false;
    for (Attributes& a : xmlParameters(xml)) {
        if (a["name"] == "threads") {
            fixedThreads = a["type"] == "fixed" && a["value"] == "1";
            continue;
        }
        SCOPED_TRACE("parameter " + a["name"]);
        const int index = std::stoi(a["name"]);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, info.num_params);
        ++seen[index];
        const std::string& type = a["type"];
        if (paramInfo(plugin, index).type == F0R_PARAM_COLOR) {
            EXPECT_EQ(type, "color");
            EXPECT_EQ(a["default"], "0x" + hexColor(fresh.getColor(index)) + "ff");
            continue;
        }
        if (paramInfo(plugin, index).type == F0R_PARAM_BOOL) {
            // A tick box, unticked by default as a fresh instance is: Kdenlive writes 0 or 1.
            EXPECT_EQ(type, "bool");
            EXPECT_EQ(std::stod(a["default"]), fresh.get(index));
            continue;
        }
        ASSERT_EQ(paramInfo(plugin, index).type, F0R_PARAM_DOUBLE);
        const double own = fresh.get(index);
        if (type == "switch") {
            // Keys from the first frame to the last: unticked the default, ticked the reverse.
            const std::regex keys(R"(0=([\d.]+);-1=([\d.]+))");
            std::smatch lo, hi;
            ASSERT_TRUE(std::regex_match(a["min"], lo, keys)) << a["min"];
            ASSERT_TRUE(std::regex_match(a["max"], hi, keys)) << a["max"];
            EXPECT_EQ(a["default"], a["min"]);
            EXPECT_EQ(std::stod(lo[1]), own) << "does not start at the plug-in's own value";
            for (const std::smatch* m : {&lo, &hi})
                for (int k : {1, 2}) {
                    EXPECT_GE(std::stod((*m)[k]), 0.0);
                    EXPECT_LE(std::stod((*m)[k]), 1.0);
                }
            EXPECT_EQ(std::stod(lo[1]), std::stod(hi[2]));
            EXPECT_EQ(std::stod(lo[2]), std::stod(hi[1]));
        } else if (type == "fixed") {
            EXPECT_NEAR(std::stod(a["value"]), own, 1e-12);
            EXPECT_GE(std::stod(a["min"]), 0.0);
            EXPECT_LE(std::stod(a["max"]), 1.0);
        } else if (type == "list") {
            std::vector<double> values;
            std::stringstream list(a["paramlist"]);
            for (std::string v; std::getline(list, v, ';');)
                values.push_back(std::stod(v));
            ASSERT_GE(values.size(), 2u);
            for (std::size_t i = 0; i < values.size(); ++i)
                EXPECT_NEAR(values[i], double(i) / double(values.size() - 1), 1e-12);
            EXPECT_EQ(std::stod(a["default"]), own);
        } else {
            EXPECT_EQ(type, "animated");
            EXPECT_EQ(a.count("offset"), 0u) << "Kdenlive 22.12 ignores an animated parameter's offset";
            const double factor = std::stod(a["factor"]);
            ASSERT_GT(factor, 0.0);
            EXPECT_NEAR(std::stod(a["default"]), own, 1e-12) << "a default in display units";
            const double low = std::stod(a["min"]) / factor, high = std::stod(a["max"]) / factor;
            EXPECT_GE(low, 0.0);
            EXPECT_LE(high, 1.0);
            EXPECT_LE(low, own);
            EXPECT_GE(high, own);
        }
    }
    EXPECT_TRUE(fixedThreads) << "threads is not fixed at 1";
    for (int i = 0; i < info.num_params; ++i)
        EXPECT_EQ(seen[i], 1) << "parameter " << i << " described " << seen[i] << " times";
}

TEST(KdenliveDescriptionTest, TransitionMatchesThePlugin)
{
    expectKdenliveDescriptionMatches(LEAFWRIGHT_KDENLIVE_TURN, "transition", transition());
    // A dropped composition turns over its whole length: progress is keyed from 0 to 1, fixed, with
    // nothing the user can tick that would rewrite the keys; Reverse and the track order are the
    // plug-in's own switches, each a labelled tick box.
    const std::string xml = slurpNeeded(LEAFWRIGHT_KDENLIVE_TURN);
    std::map<std::string, Attributes> byName;
    for (Attributes& a : xmlParameters(xml))
        byName[a["name"]] = a;
    EXPECT_EQ(byName["0"]["type"], "fixed");
    EXPECT_EQ(byName["0"]["value"], "0=0;-1=1");
    for (const char* index : {"11", "12"})
        EXPECT_EQ(byName[index]["type"], "bool") << index;
    EXPECT_NE(xml.find("<name>Reverse</name>"), std::string::npos);
    EXPECT_NE(xml.find("<name>Upper track's clip turns away</name>"), std::string::npos);
}

TEST(KdenliveDescriptionTest, FilterMatchesThePlugin)
{
    expectKdenliveDescriptionMatches(LEAFWRIGHT_KDENLIVE_CURL, "effect", filter());
    // Listed by its own name, with its progress keyframable.
    const std::string xml = slurpNeeded(LEAFWRIGHT_KDENLIVE_CURL);
    EXPECT_NE(xml.find("<name>Page Curl (Leafwright)</name>"), std::string::npos);
    for (Attributes& a : xmlParameters(xml)) {
        if (a["name"] == "0") {
            EXPECT_EQ(a["type"], "animated");
        }
    }
}

// ---- Shotcut --------------------------------------------------------------------------------------

// "fold direction" → "foldDirection", the name ui.qml gives the parameter's index.
std::string camelCase(const std::string& name)
{
    std::string out;
    bool upper = false;
    for (char c : name) {
        if (c == ' ') {
            upper = true;
            continue;
        }
        out += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

using values::lower;

// meta.qml: the filter's service, and each keyframable parameter by the plug-in's index, under the
// plug-in's name, over the plug-in's range 0 to 1.
TEST(ShotcutDescriptionTest, MetadataNamesThePluginsServiceAndParameters)
{
    const std::string meta = slurpNeeded(LEAFWRIGHT_SHOTCUT_DIR "/meta.qml");
    const f0r_plugin_info_t info = filter().info();
    EXPECT_NE(meta.find("mlt_service: \"frei0r." + std::string(info.name) + "\""), std::string::npos);
    EXPECT_NE(meta.find("qml: \"ui.qml\""), std::string::npos);

    const std::regex parameter(
        R"re(Parameter\s*\{\s*name:\s*qsTr\('([^']*)'\)\s*property:\s*'(\d+)'\s*isCurve:\s*true\s*minimum:\s*([-\d.]+)\s*maximum:\s*([-\d.]+)\s*\})re");
    std::set<int> described;
    for (auto m = std::sregex_iterator(meta.begin(), meta.end(), parameter); m != std::sregex_iterator(); ++m) {
        const int index = std::stoi((*m)[2]);
        SCOPED_TRACE("parameter " + std::to_string(index));
        ASSERT_LT(index, info.num_params);
        EXPECT_TRUE(described.insert(index).second) << "described twice";
        const f0r_param_info_t p = paramInfo(filter(), index);
        EXPECT_EQ(p.type, F0R_PARAM_DOUBLE);
        EXPECT_EQ(lower((*m)[1]), p.name);
        EXPECT_EQ(std::stod((*m)[3]), 0.0);
        EXPECT_EQ(std::stod((*m)[4]), 1.0);
    }
    EXPECT_TRUE(described.count(0)) << "progress cannot be keyframed";
    EXPECT_GE(described.size(), 4u) << "the Parameter entries did not parse";

    std::smatch simple;
    ASSERT_TRUE(std::regex_search(meta, simple, std::regex(R"(simpleProperties:\s*\['(\d+)'\])")));
    EXPECT_TRUE(described.count(std::stoi(simple[1])));

    // The controls keyframe the parameters the metadata lists, no more and no fewer.
    const std::string ui = slurpNeeded(LEAFWRIGHT_SHOTCUT_DIR "/ui.qml");
    std::smatch list;
    ASSERT_TRUE(std::regex_search(ui, list, std::regex(R"(\n\s*keyframableParameters:\s*\[([^\]]*)\])")));
    std::set<int> keyframed;
    const std::string names = list[1];
    const std::regex word(R"(\w+)");
    for (auto n = std::sregex_iterator(names.begin(), names.end(), word); n != std::sregex_iterator(); ++n) {
        for (int i = 0; i < info.num_params; ++i)
            if (camelCase(paramInfo(filter(), i).name) == n->str())
                keyframed.insert(i);
    }
    EXPECT_EQ(keyframed, described);
}

// ui.qml: every parameter named by the plug-in's index under the plug-in's own name, each default
// the plug-in's own value.
TEST(ShotcutDescriptionTest, ControlsNameEveryParameterWithThePluginsDefault)
{
    const std::string ui = slurpNeeded(LEAFWRIGHT_SHOTCUT_DIR "/ui.qml");
    Frei0rInstance fresh(filter(), 64, 36);
    for (int i = 0; i < filter().info().num_params; ++i) {
        const std::string name = camelCase(paramInfo(filter(), i).name);
        SCOPED_TRACE(name);
        EXPECT_NE(ui.find("readonly property string " + name + ": '" + std::to_string(i) + "'"), std::string::npos);
        std::smatch m;
        if (i == kPaper) {
            ASSERT_TRUE(std::regex_search(ui, m, std::regex("property string " + name + "Default: '#(\\w+)'")));
            EXPECT_EQ(m[1].str(), hexColor(fresh.getColor(i)));
        } else {
            ASSERT_TRUE(std::regex_search(ui, m, std::regex("property double " + name + "Default: ([\\d.]+)")));
            EXPECT_NEAR(std::stod(m[1]), fresh.get(i), 1e-12);
        }
    }
}

// ui.qml's rows against the parameter table the descriptions are made from: each slider and each
// list under the filter's label for its parameter, a list with the table's choices in order, every
// parameter the table shows as one of those given a row once, and the colour under its label.
TEST(ShotcutDescriptionTest, ControlsShowTheTablesLabelsAndChoices)
{
    const std::string ui = slurpNeeded(LEAFWRIGHT_SHOTCUT_DIR "/ui.qml");
    auto indexOf = [](const std::string& property) {
        for (int i = 0; i < frei0r::paramCount(frei0r::Kind::filter); ++i)
            if (camelCase(frei0r::kParams[std::size_t(i)].name) == property)
                return i;
        return -1;
    };
    const std::regex row(R"re(\{"param": (\w+), "label": qsTr\('([^']*)'\)([^\n]*)\})re");
    const std::regex choice(R"(qsTr\('([^']*)'\))");
    std::map<int, int> rows;
    for (auto m = std::sregex_iterator(ui.begin(), ui.end(), row); m != std::sregex_iterator(); ++m) {
        const int index = indexOf((*m)[1]);
        SCOPED_TRACE((*m)[1].str());
        ASSERT_GE(index, 0) << "no such parameter";
        ++rows[index];
        const frei0r::ParamView& view = frei0r::kParams[std::size_t(index)].filter;
        EXPECT_EQ((*m)[2].str(), view.label);
        const std::string rest = (*m)[3];
        const std::size_t list = rest.find("\"choices\": [");
        if (list == std::string::npos) {
            EXPECT_EQ(view.shown, frei0r::Shown::slider) << "a slider for a parameter the table lists otherwise";
            continue;
        }
        EXPECT_EQ(view.shown, frei0r::Shown::choice) << "a list for a parameter the table shows otherwise";
        std::string choices;
        for (auto c = std::sregex_iterator(rest.begin() + std::ptrdiff_t(list), rest.end(), choice);
             c != std::sregex_iterator(); ++c)
            choices += (choices.empty() ? "" : ",") + (*c)[1].str();
        EXPECT_EQ(choices, view.choices ? view.choices : "");
    }
    for (int i = 0; i < frei0r::paramCount(frei0r::Kind::filter); ++i) {
        const frei0r::ParamView& view = frei0r::kParams[std::size_t(i)].filter;
        if (view.shown == frei0r::Shown::slider || view.shown == frei0r::Shown::choice) {
            EXPECT_EQ(rows[i], 1) << frei0r::kParams[std::size_t(i)].name << " has " << rows[i] << " rows";
        } else if (view.shown == frei0r::Shown::color) {
            EXPECT_NE(ui.find("text: qsTr('" + std::string(view.label) + "')"), std::string::npos) << view.label;
        }
    }
}

// ui.qml's fold point sliders read the point's place in the frame, in percent: 0 % the left or top
// edge, 100 % the right or bottom one, so the plug-in's default shows as 75 % across and 50 % down.
TEST(ShotcutDescriptionTest, FoldPointShowsItsPlaceInTheFrame)
{
    const std::string ui = slurpNeeded(LEAFWRIGHT_SHOTCUT_DIR "/ui.qml");
    Frei0rInstance fresh(filter(), 64, 36);
    const struct {
        int param;
        double shownDefault;
    } cases[] = {{frei0r::kFoldXParam, 75}, {frei0r::kFoldYParam, 50}};
    for (const auto& c : cases) {
        const std::string name = camelCase(paramInfo(filter(), c.param).name);
        SCOPED_TRACE(name);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            ui, m, std::regex("\\{\"param\": " + name + R"(,[^}]*"scale": ([-\d.]+), "offset": ([-\d.]+),)")));
        const double scale = std::stod(m[1]), offset = std::stod(m[2]);
        for (double value : {0.0, 1.0 / 3, 2.0 / 3, 1.0})
            EXPECT_NEAR(value * scale + offset, 100 * frei0r::foldFractionOf(value), 1e-9) << value;
        EXPECT_NEAR(fresh.get(c.param) * scale + offset, c.shownDefault, 1e-9);
    }
}

// ---- The editors' guide and the plug-ins' own explanations ------------------------------------------

// The guide's parameter table: a row for every parameter, its default the plug-in's own, and no
// number parameter documented outside 0 to 1; the same for each explanation the plug-ins give.
TEST(ParameterDocumentationTest, EveryNumberIsDocumentedInsideZeroToOne)
{
    const std::string guide = slurpNeeded(LEAFWRIGHT_EDITORS_GUIDE);
    const std::size_t table = guide.find("| # | name | meaning | default |");
    ASSERT_NE(table, std::string::npos);
    const std::string rows = guide.substr(table, guide.find("\n\n", table) - table);
    Frei0rInstance turn(transition(), 64, 36);
    std::set<int> documented;
    const std::regex row(R"(\n\| ([\d, ]+) \| ([^|]*) \| ([^|]*) \| ([^|\n]*) \|)");
    for (auto m = std::sregex_iterator(rows.begin(), rows.end(), row); m != std::sregex_iterator(); ++m) {
        std::vector<int> indices;
        std::stringstream list((*m)[1]);
        for (std::string v; std::getline(list, v, ',');)
            indices.push_back(std::stoi(v));
        std::vector<std::string> defaults;
        std::stringstream defaultList((*m)[4]);
        for (std::string v; std::getline(defaultList, v, ',');)
            defaults.push_back(v);
        ASSERT_EQ(defaults.size(), indices.size()) << m->str();
        for (std::size_t k = 0; k < indices.size(); ++k) {
            const int i = indices[k];
            SCOPED_TRACE("guide row for parameter " + std::to_string(i));
            documented.insert(i);
            EXPECT_NE((*m)[2].str().find(std::string("`") + paramInfo(transition(), i).name + "`"), std::string::npos);
            if (i == kPaper) {
                EXPECT_EQ(lower(defaults[k]).find("#" + hexColor(turn.getColor(i))), 0u);
                continue;
            }
            expectRangesInUnit((*m)[3], "guide");
            EXPECT_NEAR(std::stod(defaults[k]), turn.get(i), 1e-4);
        }
    }
    for (int i = 0; i < transition().info().num_params; ++i)
        EXPECT_TRUE(documented.count(i)) << "parameter " << i << " has no row";

    for (Frei0rPlugin* plugin : {&transition(), &filter()})
        for (int i = 0; i < plugin->info().num_params; ++i) {
            const f0r_param_info_t p = paramInfo(*plugin, i);
            if (p.type == F0R_PARAM_DOUBLE)
                expectRangesInUnit(p.explanation, std::string(plugin->info().name) + " " + p.name);
        }
}

// The range check itself: what it must flag and what it must let pass.
TEST(ParameterDocumentationTest, RangeCheckFlagsOnlyRangesOutsideZeroToOne)
{
    struct Case {
        const char* text;
        bool flagged;
    };
    const Case cases[] = {
        {"a point, −1 to 2 of the frame", true},
        {"from -1 to 2", true},
        {"0 to 1.5", true},
        {"0 to 1 for 0 to 360 degrees", false},
        {"a fraction of the height (4 to 1000 pixels)", false},
        {"0.25 to 0.75", false},
    };
    for (const Case& c : cases) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            expectRangesInUnit(c.text, "case");
        }
        EXPECT_EQ(failures.size() > 0, c.flagged) << c.text;
    }
}

} // namespace
} // namespace lw::test
