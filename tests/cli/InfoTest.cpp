// What `leafwright info` shows a person: the effect's strings as a host shows them, not as the
// effect writes them.
#include "RunCommand.h"
#include "values/DisplayText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

TEST(InfoText, LocalisationKeyShowsItsDefaultText)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"$$$/Zentrix/FiltersAndEffects/Category/Distort=Distort", "Distort"},
        {"$$$/Effects/Category/Blur=Blur & Sharpen", "Blur & Sharpen"},
        {"$$$/Effects/Label=a=b", "a=b"},            // the default text runs from the first '='
        {"$$$/Effects/Category/Stylize", "Stylize"}, // no default: the key's last part
        {"Distort", "Distort"},
        {"Size=Large", "Size=Large"}, // not a key
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(values::localizedText(c.text), c.shown) << c.text;
}

class InfoCommandTest : public ::testing::Test {
protected:
    InfoCommandTest()
    {
        dir = test::scratchFolder("lw-info-");
        fs::create_directories(dir);
    }
    ~InfoCommandTest() override { fs::remove_all(dir); }

    test::Outcome info(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "info");
        return test::runCommand(args, dir);
    }

    fs::path dir;
};

// The category is its default text, and the Controls popup's separator entry is a line between
// Classic UI and the corners, neither numbered nor offered as a choice.
TEST_F(InfoCommandTest, ShowsTheCategoryAndThePopupSeparatorAsAHostDoes)
{
    const test::Outcome text = info({});
    ASSERT_TRUE(text.exited && text.code == 0) << text.err;
    EXPECT_NE(text.out.find("\ncategory: Distort\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("$$$"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("(-"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("choices 1 Classic UI; ----; 3 Top Left Corner; 4 Top Right Corner; 5 Bottom Left "
                            "Corner; 6 Bottom Right Corner\n"),
              std::string::npos)
        << text.out;

    const test::Outcome json = info({"--json"});
    ASSERT_TRUE(json.exited && json.code == 0) << json.err;
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["registration"]["categoryText"], "Distort");
    for (const auto& control : j["controls"]) {
        if (!control.contains("choices"))
            continue;
        SCOPED_TRACE(control["name"].get<std::string>());
        for (const auto& choice : control["choices"]) {
            const bool separator = control["name"] == "Controls" && choice["value"] == 2;
            EXPECT_EQ(choice.value("separator", false), separator) << choice.dump();
        }
    }
}

} // namespace
} // namespace lw::cli
