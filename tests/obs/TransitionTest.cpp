// The page turn inside libobs, headless: two image sources, the transition started by hand and
// held at a quarter of its way at a time, each frame read back from the graphics card and held to
// `leafwright turn` of the same two pictures at the same moment (or, for the free fold, which the
// command does not sweep, to the frei0r transition), byte for byte; and what a scene can throw at
// it (other sizes, a source gone mid-turn, no duration, settings out of range).
#include "frei0r/Parameters.h"
#include "tests/frei0r/HostRun.h"
#include "tests/frei0r/Plugin.h"
#include "tests/obs/ObsSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// The moments the turn is held at; the command's --frames 1-5 gives them as its frames' progress.
constexpr float kMoments[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
constexpr int kMomentCount = int(std::size(kMoments));
// The dialog's default radius, 0.08 of the height, in the command's pixels.
constexpr const char* kDefaultRadius = " --fold-radius 16";

class ObsTransitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!obsUnavailable().empty())
            GTEST_SKIP() << obsUnavailable();
        dir = scratchFolder("lw-obs-");
        fs::remove_all(dir);
        fs::create_directories(dir);
        picture("a.png", "testsrc2", kCanvasWidth, kCanvasHeight);
        picture("b.png", "mandelbrot", kCanvasWidth, kCanvasHeight);
    }
    void TearDown() override
    {
        if (!HasFailure() && !dir.empty())
            fs::remove_all(dir);
    }

    // An opaque picture drawn by one of ffmpeg's sources.
    void picture(const std::string& name, const std::string& source, uint32_t width, uint32_t height)
    {
        ASSERT_EQ(run("ffmpeg -v error -f lavfi -i " + source + "=s=" + std::to_string(width) + "x" +
                          std::to_string(height) + " -frames:v 1 -pix_fmt rgb24 " + shellQuoted(dir / name),
                      dir / (name + ".log")),
                  0)
            << slurp(dir / (name + ".log"));
    }

    // The command's turn from a.png to b.png at every moment.
    std::vector<Bytes> commandTurn(const std::string& name, const std::string& flags)
    {
        const fs::path out = dir / name;
        fs::create_directories(out);
        const int status = run(shellQuoted(LEAFWRIGHT_COMMAND) + " turn " + shellQuoted(dir / "a.png") + " " +
                                   shellQuoted(dir / "b.png") + " -o " + shellQuoted(out / "f####.png") +
                                   " --frames 1-" + std::to_string(kMomentCount) + " -q " + flags,
                               out / "command.log");
        EXPECT_EQ(status, 0) << slurp(out / "command.log");
        std::vector<Bytes> frames;
        for (int k = 1; k <= kMomentCount; ++k)
            frames.push_back(pixels(framePath(out, k)));
        return frames;
    }

    // The page turn with `json` settings from a.png to b.png at every moment, read from OBS.
    std::vector<Bytes> obsTurn(const std::string& json)
    {
        Source a = imageSource(dir / "a.png"), b = imageSource(dir / "b.png");
        Source turn = transition(kPageTurn, json, a.get());
        EXPECT_TRUE(obs_transition_start(turn.get(), OBS_TRANSITION_MODE_MANUAL, 0, b.get()));
        std::vector<Bytes> frames;
        for (float t : kMoments) {
            setTime(turn.get(), t);
            frames.push_back(frameOf(turn.get()));
        }
        return frames;
    }

    fs::path dir;
};

// OBS finds the module through its module search, in the build or where it was installed, with its
// data beside it: the transition's name is the module's locale's, not the key it is looked up by.
TEST_F(ObsTransitionTest, OBSFindsTheModuleAndItsTextWhereTheyLie)
{
    const ModuleLocation where = pageTurnLocation();
    obs_module_t* module = obs_get_module(kModuleName);
    ASSERT_NE(module, nullptr) << "OBS has no module " << kModuleName;
    EXPECT_EQ(fs::path(obs_get_module_binary_path(module)), fs::path(where.binaryDir) / "leafwright.so");
    std::string data = where.dataDir;
    if (const auto at = data.find("%module%"); at != std::string::npos)
        data.replace(at, std::strlen("%module%"), kModuleName);
    EXPECT_TRUE(fs::equivalent(obs_get_module_data_path(module), data))
        << obs_get_module_data_path(module) << " is not " << data;
    EXPECT_STREQ(obs_source_get_display_name(kPageTurn), "Page Turn (Leafwright)");
}

// One property set in a saved scene, and the command's flags for the same turn.
struct PropertyCase {
    const char* name;
    const char* json;
    const char* flags;
    bool endsOnTheScenes = true; ///< the first frame is the outgoing scene and the last the incoming
};

class ObsPropertyTest : public ObsTransitionTest, public ::testing::WithParamInterface<PropertyCase> {};

// Each property changes the frame as the command's control of the same name does; the first
// case is the dialog's defaults, which are the effect's (the radius is a fraction of the height).
TEST_P(ObsPropertyTest, FramesAreTheCommandsTurnAtEveryMoment)
{
    const PropertyCase& c = GetParam();
    const std::vector<Bytes> got = obsTurn(c.json);
    const std::vector<Bytes> want = commandTurn("command", c.flags);
    ASSERT_EQ(got.size(), want.size());
    for (int k = 0; k < kMomentCount; ++k) {
        SCOPED_TRACE("t = " + std::to_string(kMoments[k]));
        ASSERT_EQ(got[k].size(), want[k].size());
        EXPECT_TRUE(got[k] == want[k]) << "not the command's frame";
    }
    if (c.endsOnTheScenes) {
        EXPECT_TRUE(got.front() == pixels(dir / "a.png")) << "the turn does not start on the outgoing scene";
        EXPECT_TRUE(got.back() == pixels(dir / "b.png")) << "the turn does not end on the incoming scene";
    }
    if (std::string(c.json) != "{}") {
        EXPECT_FALSE(got[2] == commandTurn("defaults", kDefaultRadius)[2]) << "the property changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Properties, ObsPropertyTest,
    ::testing::Values(
        PropertyCase{"Defaults", "{}", kDefaultRadius},
        PropertyCase{"Corner", R"({"corner": 0})", "--corner top-left --fold-radius 16"},
        PropertyCase{"Radius", R"({"fold_radius": 0.125})", "--fold-radius 25"},
        PropertyCase{"LightDirection", R"({"light_direction": 150})", "--light-direction 150 --fold-radius 16"},
        // The back alone: at either end there is no back to show.
        PropertyCase{"RenderBackOnly", R"({"render": 1})", "--render back --fold-radius 16", false},
        PropertyCase{"RenderFrontOnly", R"({"render": 2})", "--render front --fold-radius 16"},
        PropertyCase{"BackShowsTheIncomingScene", R"({"back_page": 1})", "--back-page next --fold-radius 16"},
        // OBS keeps a colour as 0xAABBGGRR: orange here.
        PropertyCase{"BackShowsThePaper", R"({"back_page": 2, "paper_color": 4278223103})",
                     "--back-page none --paper-color 255,128,0 --fold-radius 16"},
        PropertyCase{"BackOpacity", R"({"back_opacity": 40})", "--back-opacity 40 --fold-radius 16"},
        // A scene file edited by hand: each value is brought into its range (a choice to the nearest
        // end, the radius to the whole height, the opacity to 100 %, an angle turned round).
        PropertyCase{"OutOfRangeValuesInASavedScene",
                     R"({"corner": -7, "fold_radius": 3.5, "light_direction": -400, "render": 9,
                         "back_page": -1, "back_opacity": 250})",
                     "--corner top-left --fold-radius 200 --light-direction 320 --render front --back-page self "
                     "--back-opacity 100"}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

// The free fold sweeps its line across the frame as the frei0r transition's does; the command's
// free fold is a curl placed by hand, so the plug-in is the one to match.
TEST_F(ObsTransitionTest, FreeFoldIsTheFrei0rTransitionsAtEveryMoment)
{
    const std::vector<Bytes> got = obsTurn(R"({"corner": 4, "fold_direction": 30})");
    const Bytes a = pixels(dir / "a.png"), b = pixels(dir / "b.png");
    auto frame = [](const Bytes& bytes) {
        Frame f(bytes.size() / 4);
        std::memcpy(f.data(), bytes.data(), bytes.size());
        return f;
    };
    Frei0rPlugin plugin(LEAFWRIGHT_TURN_PLUGIN);
    Frei0rInstance turn(plugin, kCanvasWidth, kCanvasHeight);
    turn.set(frei0r::kCornerParam, 1.0);
    turn.set(frei0r::kFoldDirectionParam, 30.0 / 360.0);
    const Frame fa = frame(a), fb = frame(b);
    for (int k = 0; k < kMomentCount; ++k) {
        SCOPED_TRACE("t = " + std::to_string(kMoments[k]));
        turn.set(frei0r::kProgressParam, double(kMoments[k]));
        EXPECT_TRUE(frame(got[k]) == turn.mix(fa, &fb)) << "not the frei0r transition's frame";
    }
    EXPECT_FALSE(got[2] == a || got[2] == b) << "nothing turns mid-way";
}

// Scenes smaller and larger than the canvas are laid on it by OBS; the turn starts on the one as
// OBS's own fade lays it out, over the other where it leaves the canvas clear (the incoming scene
// lies beneath the page, as in every other host), ends on the other, and turns a page between.
TEST_F(ObsTransitionTest, ScenesOfOtherSizesThanTheCanvasTurnAsOBSLaysThemOut)
{
    picture("small.png", "testsrc2", 160, 100);
    picture("large.png", "mandelbrot", 480, 300);
    Source small = imageSource(dir / "small.png"), large = imageSource(dir / "large.png");
    Source fade = transition("fade_transition", "{}", small.get());
    Source turn = transition(kPageTurn, "{}", small.get());
    std::vector<Bytes> fades, turns;
    for (obs_source_t* t : {fade.get(), turn.get()})
        ASSERT_TRUE(obs_transition_start(t, OBS_TRANSITION_MODE_MANUAL, 0, large.get()));
    for (float t : {0.0f, 0.5f, 1.0f}) {
        setTime(fade.get(), t);
        setTime(turn.get(), t);
        fades.push_back(frameOf(fade.get()));
        turns.push_back(frameOf(turn.get()));
    }
    Bytes start = fades[0];
    for (std::size_t i = 0; i < start.size(); i += 4)
        if (start[i + 3] == 0)
            std::copy_n(fades[2].begin() + std::ptrdiff_t(i), 4, start.begin() + std::ptrdiff_t(i));
    ASSERT_FALSE(start == fades[0]) << "the small scene fills the canvas";
    EXPECT_TRUE(turns[0] == start) << "the turn does not start on the outgoing scene over the incoming one";
    EXPECT_TRUE(turns[2] == fades[2]) << "the turn does not end on the incoming scene";
    EXPECT_FALSE(turns[1] == fades[0] || turns[1] == fades[2] || turns[1] == fades[1]) << "no page turns mid-way";
}

// The incoming scene dropped mid-turn: OBS keeps it until the turn is over, and the page turns on
// as it would have.
TEST_F(ObsTransitionTest, ASourceRemovedMidTurnLeavesTheTurnAsItWas)
{
    const std::vector<Bytes> want = commandTurn("command", kDefaultRadius);
    Source a = imageSource(dir / "a.png");
    auto b = std::make_unique<Source>(imageSource(dir / "b.png"));
    Source turn = transition(kPageTurn, "{}", a.get());
    ASSERT_TRUE(obs_transition_start(turn.get(), OBS_TRANSITION_MODE_MANUAL, 0, b->get()));
    setTime(turn.get(), 0.5f);
    EXPECT_TRUE(frameOf(turn.get()) == want[2]);
    obs_source_remove(b->get());
    b.reset();
    setTime(turn.get(), 0.75f);
    EXPECT_TRUE(frameOf(turn.get()) == want[3]) << "not the turn's frame once the scene is gone";
    setTime(turn.get(), 1.0f);
    EXPECT_TRUE(frameOf(turn.get()) == want[4]) << "the turn does not end on the incoming scene";
}

// A transition of no duration cuts to the incoming scene.
TEST_F(ObsTransitionTest, ADurationOfZeroShowsTheIncomingScene)
{
    Source a = imageSource(dir / "a.png"), b = imageSource(dir / "b.png");
    Source turn = transition(kPageTurn, "{}", a.get());
    ASSERT_TRUE(obs_transition_start(turn.get(), OBS_TRANSITION_MODE_AUTO, 0, b.get()));
    EXPECT_TRUE(frameOf(turn.get()) == pixels(dir / "b.png")) << "not the incoming scene";
}

} // namespace
} // namespace lw::test
