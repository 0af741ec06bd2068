// scripts/lib/bench-record.sh, which every benchmark script ends with: its table replaces the lines
// between its block's markers in a page and nothing else, with the date, machine and load above
// it; a page without the block is refused, at the start and at the end, and left as it was. And
// docs/benchmarks.md against scripts/: a block for every bench script, a script for every block.
#include "tests/cli/RunCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace lw::cli::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = LEAFWRIGHT_SOURCE_DIR;
const fs::path kLibrary = kSource / "scripts" / "lib" / "bench-record.sh";

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The files in a folder, so that a temporary file left beside the page shows.
std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class BenchRecordTest : public CommandFixture {
protected:
    BenchRecordTest() : CommandFixture("lw-bench-record") {}

    // Runs, as a bench script would under set -euo pipefail: bench_record_begin with `args`, then
    // `between` (a shell line), then bench_record with a command that prints `table` (or `maker`,
    // when given). The block it prints goes to printed, its messages to said.
    bool record(const std::string& args, const std::string& table, const std::string& environment = "",
                const std::string& between = ":", const std::string& maker = "")
    {
        write(dir / "table.txt", table);
        write(dir / "script.sh", "set -euo pipefail\n. " + shellQuoted(kLibrary.string()) + "\nbench_record_begin " +
                                     args + "\n" + between + "\nbench_record " +
                                     (maker.empty() ? "cat " + shellQuoted((dir / "table.txt").string()) : maker) +
                                     "\n");
        // Grouped, so that the fixture's own redirection does not take standard error back.
        const bool ok = shell("{ " + environment + " LEAFWRIGHT_BENCH_PAGE=" + shellQuoted(page().string()) + " bash " +
                                  shellQuoted((dir / "script.sh").string()) + " 2>" +
                                  shellQuoted((dir / "said.txt").string()) + "; }",
                              &printed);
        said = slurp(dir / "said.txt");
        return ok;
    }

    [[nodiscard]] fs::path page() const { return dir / "work" / "page.md"; }

    std::string printed;
    std::string said;
};

// When, where and under what load, above the table.
const std::regex
    kWritten(R"(_Written by `scripts/bench-a\.sh 7 x` on \d{4}-\d\d-\d\d \d\d:\d\d UTC; \d+ cores \(.+\); )"
             R"(load average [\d.]+ / [\d.]+ / [\d.]+ before, [\d.]+ / [\d.]+ / [\d.]+ after\._\n\n)");

TEST_F(BenchRecordTest, ReplacesOnlyItsOwnBlock)
{
    // Prose that looks like markers but is not one (indented, another name, within a line), another
    // script's block, and no newline at the end: all of it must come through byte for byte.
    const std::string before = "# Figures\n\nSome prose.\n  <!-- begin: bench-a -->\n<!-- begin: bench-ab -->\n"
                               "kept\n<!-- end: bench-ab -->\n\n<!-- begin: bench-a -->\n";
    const std::string after = "<!-- end: bench-a -->\nSee <!-- end: bench-a --> above.\n<!-- begin: bench-b -->\n"
                              "| b | 2 |\n<!-- end: bench-b -->\nlast line, no newline";
    write(page(), before + "| old | 1 |\n| old | 2 |\n" + after);
    fs::permissions(page(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const std::string table = "| new | 3 |\n|---|---:|\n| tab\there | `x` |\n";
    ASSERT_TRUE(record("bench-a 7 x", table)) << said;
    const std::string text = slurp(page());
    ASSERT_EQ(text.substr(0, before.size()), before);
    ASSERT_GE(text.size(), before.size() + table.size() + after.size());
    EXPECT_EQ(text.substr(text.size() - after.size()), after);
    const std::string block = text.substr(before.size(), text.size() - before.size() - after.size());
    EXPECT_TRUE(std::regex_match(block.substr(0, block.size() - table.size()), kWritten)) << block;
    EXPECT_EQ(block.substr(block.size() - table.size()), table);
    EXPECT_EQ(printed, block) << "the script prints what it writes";
    // The rename keeps the page's mode, not the temporary file's 0600, and leaves nothing beside it.
    EXPECT_EQ(fs::status(page()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(filesIn(dir / "work"), std::set<std::string>{"page.md"});

    // Once more, with a table that lacks its last newline: the block holds only the new table.
    ASSERT_TRUE(record("bench-a 7 x", "| again |")) << said;
    const std::string again = slurp(page());
    EXPECT_EQ(again.substr(0, before.size()), before);
    EXPECT_EQ(again.substr(again.size() - after.size()), after);
    EXPECT_EQ(again.find("| old |"), std::string::npos);
    EXPECT_EQ(again.find("| new |"), std::string::npos);
    EXPECT_NE(again.find("| again |\n<!-- end: bench-a -->\n"), std::string::npos) << again;
}

struct Refused {
    const char* name;
    const char* page;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class BenchRecordRefusalTest : public BenchRecordTest, public ::testing::WithParamInterface<Refused> {};

// Refused at the start, before anything is measured, and the page left byte for byte.
TEST_P(BenchRecordRefusalTest, RefusesAPageWithoutItsBlockBeforeMeasuring)
{
    write(page(), GetParam().page);
    EXPECT_FALSE(record("bench-a", "| t |\n", "", "touch " + shellQuoted((dir / "measured").string())));
    EXPECT_NE(said.find("<!-- begin: bench-a -->"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(dir / "measured"));
    EXPECT_EQ(slurp(page()), GetParam().page);
    EXPECT_EQ(filesIn(dir / "work"), std::set<std::string>{"page.md"});
}

// The page changed while the script measured: refused at the end, the page left as it was then.
TEST_P(BenchRecordRefusalTest, RefusesAtTheEndAPageThatLostItsBlock)
{
    write(page(), "<!-- begin: bench-a -->\n<!-- end: bench-a -->\n");
    write(dir / "edited.md", GetParam().page);
    EXPECT_FALSE(record("bench-a", "| t |\n", "",
                        "cp " + shellQuoted((dir / "edited.md").string()) + " " + shellQuoted(page().string())));
    EXPECT_EQ(slurp(page()), GetParam().page);
    EXPECT_EQ(filesIn(dir / "work"), std::set<std::string>{"page.md"});
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BenchRecordRefusalTest,
    ::testing::Values(
        Refused{"NoMarkers", "# Figures\n\n| a | 1 |\n"}, Refused{"Empty", ""},
        Refused{"BeginOnly", "<!-- begin: bench-a -->\n| a |\n"}, Refused{"EndOnly", "| a |\n<!-- end: bench-a -->\n"},
        Refused{"EndBeforeBegin", "<!-- end: bench-a -->\n| a |\n<!-- begin: bench-a -->\n"},
        Refused{"BeginTwice", "<!-- begin: bench-a -->\n<!-- begin: bench-a -->\n| a |\n<!-- end: bench-a -->\n"},
        Refused{"EndTwice", "<!-- begin: bench-a -->\n<!-- end: bench-a -->\n<!-- end: bench-a -->\n"},
        Refused{"AnotherScriptsBlock", "<!-- begin: bench-ab -->\n| a |\n<!-- end: bench-ab -->\n"},
        Refused{"MarkersNotOnLinesOfTheirOwn", " <!-- begin: bench-a -->\n| a |\n<!-- end: bench-a --> \n"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// A table whose command fails (a measurement that went wrong) must not wipe the figures there.
TEST_F(BenchRecordTest, KeepsThePageWhenTheTableCannotBeMade)
{
    const std::string text = "prose\n<!-- begin: bench-a -->\n| old | 1 |\n<!-- end: bench-a -->\nprose\n";
    write(page(), text);
    EXPECT_FALSE(record("bench-a", "", "", ":", "sh -c 'echo \"| half a table |\"; exit 3'"));
    EXPECT_EQ(slurp(page()), text);
    EXPECT_EQ(filesIn(dir / "work"), std::set<std::string>{"page.md"});
}

TEST_F(BenchRecordTest, PrintsWithoutWritingWhenAskedTo)
{
    for (const std::string text : {"<!-- begin: bench-a -->\nold\n<!-- end: bench-a -->\n", "no block\n"}) {
        write(page(), text);
        ASSERT_TRUE(record("bench-a 7 x", "| t |\n", "LEAFWRIGHT_BENCH_WRITE=0")) << said;
        EXPECT_TRUE(std::regex_match(printed.substr(0, printed.size() - 6), kWritten)) << printed;
        EXPECT_EQ(printed.substr(printed.size() - 6), "| t |\n");
        EXPECT_EQ(slurp(page()), text);
    }
}

// A bench script renamed, or one added without a block, or a block left after its script is gone:
// each script names its own block and pipes its table to it, and the page has one block for each.
TEST(BenchPageTest, EveryBenchScriptHasItsBlockAndEveryBlockItsScript)
{
    const fs::path page = kSource / "docs" / "benchmarks.md";
    std::set<std::string> scripts;
    for (const auto& entry : fs::directory_iterator(kSource / "scripts")) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() == ".sh" && name.rfind("bench", 0) == 0)
            scripts.insert(name);
    }
    ASSERT_FALSE(scripts.empty());

    const fs::path scratch = scratchFolder("lw-bench-page");
    fs::create_directories(scratch);
    for (const std::string& name : scripts) {
        const std::string script = slurp(kSource / "scripts" / (name + ".sh"));
        EXPECT_TRUE(std::regex_search(script, std::regex("\nbench_record_begin " + name + "( |\n)")))
            << name << ".sh does not begin its own block";
        EXPECT_TRUE(std::regex_search(script, std::regex("\n *bench_record [a-z]"))) << name << ".sh writes no table";
        // The piece's own reading of the markers, once each and in order.
        const std::string line = ". " + shellQuoted(kLibrary.string()) + " && bench_record_find " +
                                 shellQuoted(page.string()) + " " + name + " >" +
                                 shellQuoted((scratch / "out").string()) + " 2>&1";
        EXPECT_EQ(std::system(("bash -c " + shellQuoted(line)).c_str()), 0) << slurp(scratch / "out");
    }
    fs::remove_all(scratch);

    const std::string text = slurp(page);
    const std::regex marker("<!-- (begin|end): ([^ ]+) -->");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), marker); m != std::sregex_iterator(); ++m)
        EXPECT_EQ(scripts.count((*m)[2].str()), 1U) << "a block for scripts/" << (*m)[2] << ".sh, which is not there";
}

} // namespace
} // namespace lw::cli::test
