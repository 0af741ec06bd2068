// The editors' descriptions made from the parameter table against the ones last written by hand
// (fixtures/handwritten), in meaning: Kdenlive's XML element by element (name, attributes, text, in
// document order; comments and layout aside), Shotcut's meta.qml statement by statement. A change
// to what an editor shows is then a change to the fixtures too, seen in review.
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lw::test {
namespace {

// Runs of white space as one space, none at the ends.
std::string collapsed(const std::string& text)
{
    std::string out = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    if (!out.empty() && out.front() == ' ')
        out.erase(0, 1);
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

struct Element {
    std::string path; ///< "transition/parameter/name"
    std::map<std::string, std::string> attributes;
    std::string text;

    bool operator==(const Element&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Element& e)
{
    out << e.path << " {";
    for (const auto& [name, value] : e.attributes)
        out << ' ' << name << "=\"" << value << '"';
    return out << " } \"" << e.text << '"';
}

// The elements of `xml` in document order, each with the text directly inside it. Enough XML for
// the descriptions: no CDATA, no entities beyond the five.
std::vector<Element> elements(std::string xml)
{
    xml = std::regex_replace(xml, std::regex(R"(<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!DOCTYPE[^>]*>)"), "");
    const std::regex tag(R"(<(/?)([\w:-]+)([^>]*?)(/?)>)"), attribute(R"re(([\w:-]+)\s*=\s*"([^"]*)")re");
    std::vector<Element> out;
    std::vector<std::size_t> open;
    std::vector<std::string> names;
    std::size_t last = 0;
    for (auto t = std::sregex_iterator(xml.begin(), xml.end(), tag); t != std::sregex_iterator(); ++t) {
        const std::smatch& m = *t;
        if (!open.empty())
            out[open.back()].text += xml.substr(last, std::size_t(m.position()) - last);
        last = std::size_t(m.position() + m.length());
        if (m[1].length()) {
            EXPECT_FALSE(names.empty() || names.back() != m[2].str()) << "unbalanced </" << m[2] << ">";
            if (!open.empty()) {
                out[open.back()].text = collapsed(out[open.back()].text);
                open.pop_back();
                names.pop_back();
            }
            continue;
        }
        names.push_back(m[2]);
        Element e;
        for (const std::string& n : names)
            e.path += (e.path.empty() ? "" : "/") + n;
        const std::string attributes = m[3];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a)
            e.attributes[(*a)[1]] = (*a)[2];
        out.push_back(e);
        if (m[4].length())
            names.pop_back();
        else
            open.push_back(out.size() - 1);
    }
    EXPECT_TRUE(open.empty()) << "unclosed elements";
    return out;
}

// meta.qml's statements: its lines without comments, white space collapsed, empty ones dropped.
std::vector<std::string> statements(const std::string& qml)
{
    std::vector<std::string> out;
    std::stringstream lines(qml);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t comment = line.find("//");
            comment != std::string::npos && line.find('\'') > comment && line.find('"') > comment)
            line.erase(comment);
        if (line = collapsed(line); !line.empty())
            out.push_back(line);
    }
    return out;
}

template <class T> void expectSameSequence(const std::vector<T>& made, const std::vector<T>& written)
{
    for (std::size_t i = 0; i < std::max(made.size(), written.size()); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        ASSERT_LT(i, made.size()) << "the generated file ends before " << written[i];
        ASSERT_LT(i, written.size()) << "the generated file has more: " << made[i];
        EXPECT_EQ(made[i], written[i]);
    }
}

TEST(GeneratedDescriptionTest, KdenliveDescriptionsMeanWhatTheHandWrittenOnesSaid)
{
    const struct {
        const char* made;
        const char* written;
    } cases[] = {
        {LEAFWRIGHT_KDENLIVE_TURN, LEAFWRIGHT_HANDWRITTEN "/frei0r_leafwright_turn.xml"},
        {LEAFWRIGHT_KDENLIVE_CURL, LEAFWRIGHT_HANDWRITTEN "/frei0r_leafwright_curl.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const std::vector<Element> written = elements(slurpNeeded(c.written));
        ASSERT_GT(written.size(), 20u) << "the hand-written description did not parse";
        expectSameSequence(elements(slurpNeeded(c.made)), written);
    }
}

TEST(GeneratedDescriptionTest, ShotcutMetadataMeansWhatTheHandWrittenOneSaid)
{
    const std::vector<std::string> written = statements(slurpNeeded(LEAFWRIGHT_HANDWRITTEN "/meta.qml"));
    ASSERT_GT(written.size(), 40u) << "the hand-written metadata did not parse";
    expectSameSequence(statements(slurpNeeded(LEAFWRIGHT_SHOTCUT_DIR "/meta.qml")), written);
}

// The comparison itself: what it must find in a description that says something else, and what it
// must let pass.
TEST(GeneratedDescriptionTest, ComparisonSeesMeaningNotLayout)
{
    const std::string base = R"(<e a="1" b="2"><name>Fold  X</name><!-- note --><p x="0"/></e>)";
    const struct {
        const char* other;
        bool same;
    } cases[] = {
        {"<!-- other note -->\n<e b=\"2\"   a=\"1\">\n  <name>Fold X</name>\n  <p x=\"0\"/>\n</e>", true},
        {R"(<e a="1" b="3"><name>Fold X</name><p x="0"/></e>)", false},
        {R"(<e a="1" b="2"><name>Fold Y</name><p x="0"/></e>)", false},
        {R"(<e a="1" b="2"><p x="0"/><name>Fold X</name></e>)", false},
        {R"(<e a="1" b="2"><name>Fold X</name></e>)", false},
        {R"(<e a="1" b="2"><title>Fold X</title><p x="0"/></e>)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elements(c.other) == elements(base), c.same) << c.other;
    EXPECT_EQ(statements("a: 1 // one\n\n  b:   'x // y'\n"), (std::vector<std::string>{"a: 1", "b: 'x // y'"}));
}

} // namespace
} // namespace lw::test
