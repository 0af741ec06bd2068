// The built command, run as a user or a script runs it.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Image.h"
#include "tests/cli/RecordedContext.h"
#include "values/ControlFlags.h"
#include "values/DefaultPage.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace lw::cli {

using compose::Depth;
using compose::depthName;
using compose::Image;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using test::shellQuoted;
using test::slurp;

class CommandTest : public ::testing::Test {
protected:
    CommandTest()
    {
        dir = test::scratchFolder("lw-command-");
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
    }
    ~CommandTest() override { fs::remove_all(dir); }

    /// Runs the command with its standard output and error caught in files (not a terminal).
    Outcome run(const std::vector<std::string>& args) const
    {
        std::string line = shellQuoted(LEAFWRIGHT_COMMAND);
        for (const std::string& a : args)
            line += " " + shellQuoted(a);
        line += " >" + shellQuoted((dir / "stdout").string()) + " 2>" + shellQuoted((dir / "stderr").string()) +
                " </dev/null";
        const int status = std::system(line.c_str());
        Outcome o;
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = slurp(dir / "stdout");
        o.err = slurp(dir / "stderr");
        return o;
    }

    std::string path(const std::string& name) const { return (dir / "work" / name).string(); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir / "work"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

// The file's samples as stored, for comparing two files exactly.
struct Samples {
    OIIO::TypeDesc format;
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const Samples& o) const
    {
        return format == o.format && width == o.width && height == o.height && channels == o.channels &&
               bytes == o.bytes;
    }
};

Samples samplesOf(const std::string& file)
{
    Samples s;
    auto in = OIIO::ImageInput::open(file);
    if (!in)
        return s;
    const OIIO::ImageSpec& spec = in->spec();
    s.format = spec.format;
    s.width = spec.width;
    s.height = spec.height;
    s.channels = spec.nchannels;
    s.bytes.resize(spec.image_bytes());
    if (!in->read_image(0, 0, 0, spec.nchannels, spec.format, s.bytes.data()))
        s.bytes.clear();
    return s;
}

// An input with straight alpha in every form and a spread of values, at a depth.
Image roundTripInput(Depth depth)
{
    const int w = 181, h = 183; // 33123 pixels: every 16-bit host value appears
    Image im(depth, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = uint32_t(y * w + x);
            switch (depth) {
            case Depth::k8:
                im.row<Pixel8>(y)[x] = {uint8_t(i * 5 % 256), uint8_t(i % 256), uint8_t(i / 256), uint8_t(i * 3)};
                break;
            case Depth::k16:
                im.row<Pixel16>(y)[x] = {uint16_t(i * 5 % 32769), uint16_t(i % 32769), uint16_t(i * 3 % 32769),
                                         uint16_t(32768 - i % 32769)};
                break;
            case Depth::kFloat:
                im.row<PixelF32>(y)[x] = {float(i % 11) / 10.0f, float(i) / 33123.0f, 0.25f + float(i % 7),
                                          -float(i % 3) * 0.125f};
                break;
            }
        }
    return im;
}

// "Front Page" with the fold point on the bottom-right corner: nothing is folded.
const std::vector<std::string> kNothingFolded = {"--render",     "front",           "--controls",
                                                 "bottom-right", "--fold-position", "100%,100%"};

TEST_F(CommandTest, NothingFoldedOnTheFrontPageGivesBackTheInputAtEveryDepthAndFormat)
{
    struct Case {
        Depth depth;
        const char* ext;
    };
    const Case cases[] = {
        {Depth::k8, ".png"},  {Depth::k8, ".tif"},  {Depth::k8, ".exr"},     {Depth::k16, ".png"},
        {Depth::k16, ".tif"}, {Depth::k16, ".exr"}, {Depth::kFloat, ".tif"}, {Depth::kFloat, ".exr"},
    };
    for (const Case& c : cases) {
        const std::string name = depthName(c.depth) + c.ext;
        SCOPED_TRACE(name);
        const std::string in = path("in-" + name), out = path("out-" + name);
        writeImage(in, roundTripInput(c.depth));
        std::vector<std::string> args = {"render", in, "-o", out, "--depth", depthName(c.depth)};
        args.insert(args.end(), kNothingFolded.begin(), kNothingFolded.end());
        const Outcome o = run(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "");
        const Samples a = samplesOf(in), b = samplesOf(out);
        EXPECT_EQ(b.width, 181);
        EXPECT_EQ(b.height, 183);
        EXPECT_TRUE(a == b) << "the output differs from the input";
    }
    // Without --depth the depth follows the file.
    const Outcome o = [&] {
        std::vector<std::string> args = {"render", path("in-16.png"), "-o", path("natural.png")};
        args.insert(args.end(), kNothingFolded.begin(), kNothingFolded.end());
        return run(args);
    }();
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(samplesOf(path("in-16.png")) == samplesOf(path("natural.png")));
}

TEST_F(CommandTest, APhotographComesOutUprightAsItsOrientationSays)
{
    // Stored 200x400 in quarters: red at the top left, green at the top right, blue and grey below.
    // Shown, the picture is 400x200; the table says in which quarter red and green then lie.
    struct Case {
        const char* ext;
        int orientation;
        int redX, redY, greenX, greenY; // quarters of the picture shown, 0 or 1
    };
    const Case cases[] = {
        {".jpg", 6, 1, 0, 1, 1}, // a quarter turn clockwise, as a phone held upright writes
        {".jpg", 7, 1, 1, 1, 0},
        {".tif", 8, 0, 1, 0, 0},
    };
    const unsigned char red[3] = {220, 30, 30}, green[3] = {30, 200, 40};
    for (const Case& c : cases) {
        const std::string in = path("photo" + std::to_string(c.orientation) + c.ext), out = in + ".png";
        SCOPED_TRACE(in);
        const int w = 200, h = 400;
        std::vector<unsigned char> stored;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool right = x >= w / 2, bottom = y >= h / 2;
                const unsigned char other[3] = {bottom && right ? uint8_t(128) : uint8_t(20), uint8_t(20),
                                                uint8_t(bottom && right ? 128 : 210)};
                const unsigned char* rgb = bottom ? other : right ? green : red;
                stored.insert(stored.end(), rgb, rgb + 3);
            }
        auto file = OIIO::ImageOutput::create(in);
        ASSERT_TRUE(file);
        OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("Orientation", c.orientation);
        ASSERT_TRUE(file->open(in, spec) && file->write_image(OIIO::TypeDesc::UINT8, stored.data()) && file->close());

        std::vector<std::string> args = {"render", in, "-o", out};
        args.insert(args.end(), kNothingFolded.begin(), kNothingFolded.end());
        const Outcome o = run(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const Samples shown = samplesOf(out);
        ASSERT_EQ(shown.width, 400);
        ASSERT_EQ(shown.height, 200);
        ASSERT_EQ(shown.format, OIIO::TypeDesc::UINT8);
        // The middle of a quarter, where JPEG's blocks leave the colour nearly as it was.
        const auto quarter = [&](int qx, int qy) {
            const std::size_t at =
                (std::size_t(qy * 100 + 50) * 400 + std::size_t(qx * 200 + 100)) * std::size_t(shown.channels);
            return std::vector<int>(shown.bytes.begin() + long(at), shown.bytes.begin() + long(at) + 3);
        };
        const auto near = [](const std::vector<int>& got, const unsigned char* want) {
            for (int i = 0; i < 3; ++i)
                if (std::abs(got[std::size_t(i)] - int(want[i])) > 8)
                    return false;
            return true;
        };
        EXPECT_TRUE(near(quarter(c.redX, c.redY), red));
        EXPECT_TRUE(near(quarter(c.greenX, c.greenY), green));
    }
}

TEST_F(CommandTest, NothingFoldedOnTheDefaultPageIsThePage)
{
    std::vector<std::string> args = {"render", "-o", path("page.png")};
    args.insert(args.end(), kNothingFolded.begin(), kNothingFolded.end());
    const Outcome o = run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(readImage(path("page.png")) == values::defaultPage(Depth::k8));
}

nlohmann::json reportOf(const std::string& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

TEST_F(CommandTest, ReportForTheDefaultControlsOn640By480)
{
    // A 640 × 480 file and the default page (the same size) give the same numbers.
    Image in(Depth::k8, 640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            in.row<Pixel8>(y)[x] = {255, uint8_t(x), uint8_t(y), 90};
    writeImage(path("in.png"), in);
    for (const std::string& input : {path("in.png"), std::string()}) {
        std::vector<std::string> args = {"render"};
        if (!input.empty())
            args.push_back(input);
        args.insert(args.end(), {"-o", path("out.png"), "--report", path("report.json")});
        const Outcome o = run(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const auto report = reportOf(path("report.json"));
        ASSERT_EQ(report["frames"].size(), 1u);
        const auto& frame = report["frames"][0];
        const auto& setup = frame["frameSetup"];
        EXPECT_EQ(setup["width"], 642);
        EXPECT_EQ(setup["height"], 482);
        EXPECT_EQ(setup["originX"], 0);
        EXPECT_EQ(setup["originY"], 0);
        EXPECT_EQ(setup["nothingToRender"], false);
        EXPECT_EQ(frame["renderContext"]["effectVersion"], "0x120600");
        EXPECT_EQ(frame["renderContext"]["kernel"], "TwoSidedKernel");
        const RenderContext<Pixel8> rc = test::recordedContext<Pixel8>(frame["renderContext"]);
        EXPECT_EQ(rc.foldPoint.x, 516.4339484648501);
        EXPECT_EQ(rc.foldPoint.y, 294.6509226972751);
        EXPECT_EQ(rc.foldTangent.x, 0.8320502943378437);
        EXPECT_EQ(rc.foldTangent.y, -0.5547001962252291);
        EXPECT_EQ(rc.foldNormal.x, -0.5547001962252291);
        EXPECT_EQ(rc.foldNormal.y, -0.8320502943378437);
        EXPECT_EQ(rc.lightTerm, 0.8035501863620489);
        EXPECT_EQ(rc.edgeFactor, 0.7072135785007072);
        EXPECT_EQ(rc.radius, 50.0);
        EXPECT_EQ(rc.backOpacity, 0.85);
        EXPECT_FALSE(rc.usePaperColor) << "the default back page is the layer itself";
        EXPECT_EQ(rc.originOffsetX, 0);
        const auto out = samplesOf(path("out.png"));
        EXPECT_EQ(out.width, 642);
        EXPECT_EQ(out.height, 482);
    }
}

TEST_F(CommandTest, ReportFollowsKeysAndSettings)
{
    const Outcome o = run({"render",
                           "-o",
                           path("f.####.png"),
                           "--frames",
                           "1-3",
                           "--key",
                           "back-opacity@1=20",
                           "--key",
                           "back-opacity@3=60",
                           "--back-page",
                           "none",
                           "--render",
                           "back",
                           "--report",
                           path("r.json"),
                           "--controls",
                           "classic-ui",
                           "--fold-direction",
                           "0",
                           "--fold-position",
                           "480,240",
                           "--paper-color",
                           "10,20,30"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"f.0001.png", "f.0002.png", "f.0003.png", "r.json"}));
    const auto report = reportOf(path("r.json"));
    ASSERT_EQ(report["frames"].size(), 3u);
    const double expected[] = {0.2, 0.4, 0.6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(report["frames"][i]["frame"], i + 1);
        EXPECT_EQ(report["frames"][i]["renderContext"]["kernel"], "OneSidedKernel");
        const RenderContext<Pixel8> rc = test::recordedContext<Pixel8>(report["frames"][i]["renderContext"]);
        EXPECT_NEAR(rc.backOpacity, expected[i], 1e-4);
        EXPECT_TRUE(rc.usePaperColor);
        EXPECT_TRUE(rc.backPageOnly);
        EXPECT_EQ(rc.paperColor.alpha, 255);
        EXPECT_EQ(rc.paperColor.red, 10);
        EXPECT_EQ(rc.paperColor.green, 20);
        EXPECT_EQ(rc.paperColor.blue, 30);
        EXPECT_EQ(rc.foldNormal.x, 0.0);
        EXPECT_EQ(rc.foldNormal.y, -1.0);
        // Classic UI, fold line across the middle: the lower half turns up, no wider than the layer + 2.
        EXPECT_EQ(report["frames"][i]["frameSetup"]["width"], 642);
        EXPECT_EQ(report["frames"][i]["frameSetup"]["height"], 291);
    }
}

TEST_F(CommandTest, NothingToRenderGivesATransparentLayerAndUnderShowsThrough)
{
    const Outcome o = run({"render", "-o", path("clear.png"), "--render", "back", "--back-opacity", "0", "--report",
                           path("r.json"), "--under", "#336699"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto report = reportOf(path("r.json"));
    EXPECT_EQ(report["frames"][0]["frameSetup"]["nothingToRender"], true);
    EXPECT_TRUE(report["frames"][0]["renderContext"].is_null());
    const Image out = readImage(path("clear.png"));
    ASSERT_EQ(out.width, 640);
    ASSERT_EQ(out.height, 480);
    for (int y = 0; y < out.height; y += 37)
        for (int x = 0; x < out.width; x += 41) {
            const Pixel8 p = out.row<Pixel8>(y)[x];
            ASSERT_EQ(p.alpha, 255);
            ASSERT_EQ(p.red, 0x33);
            ASSERT_EQ(p.green, 0x66);
            ASSERT_EQ(p.blue, 0x99);
        }
}

TEST_F(CommandTest, UnderAnImagePutsItBeneathTheLayer)
{
    Image bg(Depth::k8, 640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            bg.row<Pixel8>(y)[x] = {255, uint8_t(x % 256), uint8_t(y % 256), 7};
    writeImage(path("bg.png"), bg);
    const Outcome o =
        run({"render", "-o", path("o.png"), "--render", "back", "--back-opacity", "0", "--under", path("bg.png")});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(readImage(path("o.png")) == bg);
}

TEST_F(CommandTest, FramePatternsNameEveryFrame)
{
    for (const std::string pattern : {"a.%04d.png", "b.####.tif"}) {
        const Outcome o = run({"render", "-o", path(pattern), "--frames", "9-11", "--downsample", "4"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"a.0009.png", "a.0010.png", "a.0011.png", "b.0009.tif", "b.0010.tif",
                                                 "b.0011.tif"}));
}

TEST_F(CommandTest, TurnStartsOnTheInputAndEndsOnNext)
{
    writeImage(path("page.png"), values::defaultPage(Depth::k8, 160, 120));
    const Outcome o = run({"turn", path("page.png"), "#204060", "-o", path("t.##.png"), "--frames", "1-4"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"page.png", "t.01.png", "t.02.png", "t.03.png", "t.04.png"}));
    EXPECT_TRUE(samplesOf(path("t.01.png")) == samplesOf(path("page.png"))) << "the first frame is the input";
    const Image last = readImage(path("t.04.png"));
    ASSERT_EQ(last.width, 160);
    ASSERT_EQ(last.height, 120);
    for (int y = 0; y < last.height; ++y)
        for (int x = 0; x < last.width; ++x) {
            const Pixel8 p = last.row<Pixel8>(y)[x];
            ASSERT_TRUE(p.alpha == 255 && p.red == 0x20 && p.green == 0x40 && p.blue == 0x60)
                << "the page has turned away at (" << x << ", " << y << ")";
        }
    // In between, part of the page and part of NEXT show.
    const Image mid = readImage(path("t.02.png"));
    EXPECT_FALSE(mid == readImage(path("page.png")));
    EXPECT_FALSE(mid == last);
}

// A flag's entry in --help: what it takes, its default, and the help text after them.
struct HelpEntry {
    std::string typeName, defaultText, text;
};

std::optional<HelpEntry> helpEntry(const std::string& help, const std::string& flag)
{
    const auto at = help.find("  " + flag + " ");
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream line(help.substr(at + flag.size() + 3));
    std::string word;
    line >> word;
    const auto eq = word.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    HelpEntry e{word.substr(0, eq), word.substr(eq + 1), ""};
    std::getline(line >> std::ws, e.text);
    return e;
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The defaults, ranges and choices the command's help offers are those the effect declares, as
// info reads them from the host after parameter setup.
TEST_F(CommandTest, HelpOffersTheDefaultsRangesAndChoicesTheEffectDeclares)
{
    const Outcome o = run({"info", "--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto controls = nlohmann::json::parse(o.out)["controls"];
    const Outcome render = run({"render", "--help"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    ASSERT_EQ(controls.size(), 9u);
    for (const auto& c : controls) {
        const std::string flag = c["flag"], type = c["type"];
        SCOPED_TRACE(flag);
        const auto entry = helpEntry(render.out, flag);
        ASSERT_TRUE(entry) << render.out;
        const auto& d = c["default"];
        if (type == "fixed slider") {
            EXPECT_EQ(std::stod(entry->defaultText), d.get<double>());
            std::ostringstream range;
            range << c["valid"][0].get<double>() << " to " << c["valid"][1].get<double>();
            EXPECT_NE(entry->text.find(range.str()), std::string::npos) << entry->text;
        } else if (type == "angle") {
            EXPECT_EQ(std::stod(entry->defaultText), d.get<double>());
        } else if (type == "point") {
            const auto comma = entry->defaultText.find(',');
            EXPECT_EQ(std::stod(entry->defaultText.substr(0, comma)), d["xPercent"].get<double>());
            EXPECT_EQ(std::stod(entry->defaultText.substr(comma + 1)), d["yPercent"].get<double>());
        } else if (type == "popup") {
            // The help lists the choices that can be picked, in order; the default is the declared one's.
            std::vector<std::string> listed = wordsOf(entry->text);
            listed.erase(listed.begin()); // the control's name
            std::size_t position = 0, defaultPosition = 0, choosable = 0;
            for (const auto& ch : c["choices"]) {
                if (ch.contains("separator"))
                    continue;
                if (ch["value"] == d)
                    defaultPosition = position;
                ++position;
                ++choosable;
            }
            ASSERT_EQ(listed.size(), choosable) << entry->text;
            EXPECT_EQ(entry->defaultText, listed[defaultPosition]);
        } else {
            EXPECT_EQ(entry->defaultText, d.get<std::string>());
        }
    }
    // A turn turns the corner "Controls" declares unless told.
    const Outcome turn = run({"turn", "--help"});
    ASSERT_EQ(turn.exitCode, 0) << turn.err;
    const auto corner = helpEntry(turn.out, "--corner");
    ASSERT_TRUE(corner) << turn.out;
    EXPECT_EQ(corner->defaultText, helpEntry(render.out, "--controls")->defaultText);
}

TEST_F(CommandTest, InfoShowsTheEffectsVersionAboutAndFlags)
{
    const Outcome o = run({"info", "--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto info = nlohmann::json::parse(o.out);
    EXPECT_EQ(info["version"]["packed"], "0x120600");
    EXPECT_EQ(info["version"]["major"], 2);
    EXPECT_EQ(info["version"]["minor"], 4);
    EXPECT_NE(info["about"].get<std::string>().find("Traditional page turn effect."), std::string::npos);
    EXPECT_EQ(info["flags"]["outFlags"], "0x6000240");
    EXPECT_EQ(info["flags"]["outFlags2"], "0x8000000");
    const Outcome text = run({"info"});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("Fold Radius"), std::string::npos);
}

// A command that fails, and a part of what it says.
struct Failure {
    std::vector<std::string> args; // files in test::kWork
    std::string says;
};

// Shown in the test's name.
void PrintTo(const Failure& f, std::ostream* os) { *os << test::argsLine(f.args); }

class CommandErrorTest : public CommandTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(CommandErrorTest, IsOneLineWithANonZeroExitAndLeavesNoFile)
{
    std::ofstream(path("junk.png")) << "this is no image";
    std::ofstream(path("plainfile")) << "x";
    fs::create_directories(path("folder.png"));
    const std::vector<std::string> args = test::inWork(GetParam().args, dir / "work");
    SCOPED_TRACE(test::argsLine(args));
    const Outcome o = run(args);
    EXPECT_NE(o.exitCode, 0);
    EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"folder.png", "junk.png", "plainfile"})) << "no file is left behind";
}

const Failure kFailures[] = {
    {{"render", "{work}/missing.png", "-o", "{work}/out.png"}, "no such file"},
    {{"render", "{work}/junk.png", "-o", "{work}/out.png"}, "cannot read"},
    {{"render", "-o", "{work}/plainfile/out.png"}, "cannot write"},
    {{"render", "-o", "{work}/nofolder/out.png"}, "cannot write"},
    {{"render", "-o", "{work}/folder.png"}, "is a folder"},
    {{"render", "-o", "{work}/out.nosuchformat"}, "no image format"},
    {{"render", "-o", "{work}/out.png", "--bogus"}, "--bogus"},
    {{"render", "-o", "{work}/out.png", "--controls", "sideways"}, "not a choice of Controls"},
    {{"render", "-o", "{work}/out.png", "--render", "both"}, "not a choice of Render"},
    {{"render", "-o", "{work}/out.png", "--fold-radius", "2000"}, "Fold Radius takes 4 to 1000"},
    {{"render", "-o", "{work}/out.png", "--back-opacity", "-5"}, "Back Opacity takes 0 to 100"},
    {{"render", "-o", "{work}/out.png", "--key", "fold-radius@5=1"}, "Fold Radius takes 4 to 1000"},
    {{"render", "-o", "{work}/out.png", "--key", "fold-girth@5=1"}, "not a control"},
    {{"render", "-o", "{work}/out.png", "--key", "fold-radius@2147483648=5"}, "'2147483648' is not a frame number"},
    {{"render", "-o", "{work}/out.png", "--paper-color", "beige"}, "not a colour"},
    {{"render", "-o", "{work}/out.png", "--back-page", "{work}/missing.png"}, "--back-page: cannot read"},
    {{"render", "-o", "{work}/out.png", "--under", "nothing-like-a-colour"}, "neither an image file nor a colour"},
    {{"render", "-o", "{work}/out.png", "--frames", "1-3"}, "frame number pattern"},
    {{"render", "-o", "{work}/out.png", "--frames", "3-1"}, "not a frame range"},
    {{"render", "-o", "{work}/out.png", "--depth", "12"}, "not one of 8, 16, float"},
    {{"render", "-o", "{work}/out.png", "--downsample", "0"}, "--downsample"},
    {{"render", "-o", "{work}/out.png", "--pixel-aspect", "2:1"}, "--pixel-aspect"},
    {{"render", "-o", "{work}/out.png", "--threads", "-1"}, "--threads: -1 is out of range: 0 (every CPU) to 1024"},
    {{"render", "-o", "{work}/out.png", "--threads", "1025"}, "--threads: 1025 is out of range"},
    {{"render", "-o", "{work}/out.png", "--threads", "0x4"}, "--threads: '0x4' is not a whole number"},
    {{"render", "-o", "{work}/out.png", "--threads", ""}, "--threads: '' is not a whole number"},
    {{"render", "-o", "{work}/out.png", "--threads", "2.5"}, "--threads: '2.5' is not a whole number"},
    {{"render", "-o", "{work}/out.png", "--max-memory", "lots"}, "--max-memory: 'lots' is not a size"},
    {{"render", "-o", "{work}/out.png", "--max-memory", "0"}, "--max-memory: '0' is not a size"},
    {{"render", "-o", "{work}/out.png", "--back-opacity", "1e-400"}, "is out of range: Back Opacity takes 0 to 100"},
    {{"render", "-o", "{work}/out.png", "--report", "{work}/nofolder/r.json"}, "cannot write"},
    {{"render"}, "--output"},
    {{"turn", "-o", "{work}/t.png", "--frames", "1-5"}, "frame number pattern"},
    {{"turn", "-o", "{work}/t.#.png", "--corner", "middle"}, "--corner"},
    {{"turn", "-o", "{work}/t.#.png", "--fold-position", "1,1"}, "--fold-position"},
    {{"turn", "-o", "{work}/t.#.png", "--under", "white"}, "--under"},
    {{"frobnicate"}, "frobnicate"},
    {{"info", "--effect", "{work}/junk.png"}, "cannot load effect library"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommandErrorTest, ::testing::ValuesIn(kFailures));

TEST_F(CommandTest, AFormatWithoutAlphaSaysOnceThatTransparencyIsLost)
{
    const std::string warning = "the format holds no transparency";
    // The enlarged output has transparent margins; a JPEG keeps none.
    Outcome o = run({"render", "-o", path("f.#.jpg"), "--frames", "1-3", "--downsample", "4"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "leafwright: warning: '" + path("f.1.jpg") + "': " + warning +
                         ", so transparent parts are written opaque (--under chooses what shows there)\n");
    // Over a background, or in a format with alpha, nothing is lost and nothing said.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "-o", path("u.jpg"), "--downsample", "4", "--under", "white"},
          std::vector<std::string>{"render", "-o", path("p.png"), "--downsample", "4"},
          std::vector<std::string>{"render", "-o", path("n.jpg"), "--downsample", "4", "--render", "front",
                                   "--fold-position", "100%,100%"}}) {
        o = run(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "") << args[2];
    }
}

TEST_F(CommandTest, HelpAndQuietSuccess)
{
    const Outcome help = run({"render", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* flag :
         {"--fold-position", "--controls",     "--render",          "--paper-color",    "--back-page",
          "--fold-radius",   "--back-opacity", "--light-direction", "--fold-direction", "--depth",
          "--downsample",    "--pixel-aspect", "--quality",         "--threads",        "--max-memory",
          "--frames",        "--key",          "--under",           "--report",         "--quiet"})
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
    // Standard error is no terminal here: no progress bar, nothing at all on success.
    const Outcome o = run({"render", "-o", path("s.#.png"), "--frames", "1-2", "--downsample", "8"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
    const Outcome v = run({"render", "-o", path("v.png"), "--downsample", "8", "-v"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_NE(v.err.find("v.png"), std::string::npos) << "-v speaks on standard error";
    EXPECT_EQ(v.out, "");
}

} // namespace
} // namespace lw::cli
