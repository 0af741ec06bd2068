// The plug-ins driven through their frei0r entry points, as a host drives them: identity and
// parameters, the ends of the turn, the frames every choice gives, and frames of odd and large sizes.
#include "compose/Effect.h"
#include "compose/Frame.h"
#include "compose/Turn.h"
#include "controls/Controls.h"
#include "entry/ControlNames.h"
#include "entry/MainEntry.h"
#include "frei0r/PixelOrder.h"
#include "host/Units.h"
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace lw::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum Param {
    kProgress,
    kCorner,
    kFoldDirection,
    kFoldX,
    kFoldY,
    kRadius,
    kLight,
    kRender,
    kOpacity,
    kPaper,
    kBack,
    kReverse,
    kSecondTurns
};
// The filter's parameters; the transition adds its two switches.
constexpr int kParamCount = 11;
constexpr int kTurnParamCount = 13;

// The fold x or y parameter, 0 to 1, of a point at `fraction` of the frame, -1 to 2.
constexpr double foldParam(double fraction) { return (fraction + 1) / 3; }

bool fullyWritten(const Frame& f)
{
    for (uint32_t p : f)
        if (p == kUnwritten)
            return false;
    return true;
}

TEST(Frei0rInfoTest, DescribesBothPlugins)
{
    struct Case {
        Frei0rPlugin* plugin;
        const char* name;
        int type;
        int params;
    };
    for (const Case& c : {Case{&transition(), "leafwright_turn", F0R_PLUGIN_TYPE_MIXER2, kTurnParamCount},
                          Case{&filter(), "leafwright_curl", F0R_PLUGIN_TYPE_FILTER, kParamCount}}) {
        SCOPED_TRACE(c.name);
        const f0r_plugin_info_t info = c.plugin->info();
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.author, "Leafwright");
        EXPECT_EQ(info.plugin_type, c.type);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
        EXPECT_EQ(info.num_params, c.params);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_GT(std::string(info.explanation).size(), 20u);

        std::set<std::string> names;
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            c.plugin->getParamInfo(&p, i);
            ASSERT_NE(p.name, nullptr) << i;
            ASSERT_NE(p.explanation, nullptr) << i;
            EXPECT_EQ(p.type, i == kPaper     ? F0R_PARAM_COLOR
                              : i >= kReverse ? F0R_PARAM_BOOL
                                              : F0R_PARAM_DOUBLE)
                << p.name;
            EXPECT_GT(std::string(p.explanation).size(), 10u) << p.name;
            names.insert(p.name);
        }
        EXPECT_EQ(names.size(), std::size_t(c.params)) << "parameter names repeat";

        // Indices past either end leave the record as it was.
        for (int i : {-1, c.params, 1000}) {
            f0r_param_info_t p{"untouched", 99, nullptr};
            c.plugin->getParamInfo(&p, i);
            EXPECT_STREQ(p.name, "untouched") << i;
        }
    }
}

TEST(Frei0rParamTest, ClampsToTheNearestValidValueAndIgnoresNaN)
{
    struct Case {
        int index;
        double value;
        double expected;
    };
    const Case cases[] = {
        {kProgress, 0.3, 0.3},   {kProgress, -0.5, 0.0},   {kProgress, 7.0, 1.0},     {kProgress, kInf, 1.0},
        {kProgress, -kInf, 0.0}, {kCorner, 1.5, 1.0},      {kCorner, -1e300, 0.0},    {kFoldDirection, 2.0, 1.0},
        {kFoldX, 5.0, 1.0},      {kFoldX, -5.0, 0.0},      {kFoldY, 0.6, 0.6},        {kRadius, 3.0, 1.0},
        {kRadius, -0.1, 0.0},    {kLight, 1.01, 1.0},      {kRender, -0.01, 0.0},     {kOpacity, 1e9, 1.0},
        {kBack, 0.5, 0.5},       {kBack, 99, 1.0},         {kReverse, 1.0, 1.0},      {kReverse, 0.3, 0.0},
        {kReverse, 0.7, 1.0},    {kSecondTurns, 5.0, 1.0}, {kSecondTurns, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        Frei0rInstance turn(transition(), 16, 16);
        turn.set(c.index, c.value);
        EXPECT_EQ(turn.get(c.index), c.expected) << "parameter " << c.index << " set to " << c.value;
        const double before = turn.get(c.index);
        turn.set(c.index, kNaN);
        EXPECT_EQ(turn.get(c.index), before) << "NaN changed parameter " << c.index;
    }

    Frei0rInstance turn(transition(), 16, 16);
    turn.setColor(kPaper, 2.0f, -1.0f, 0.25f);
    f0r_param_color_t c = turn.getColor(kPaper);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.25f);
    turn.setColor(kPaper, std::nanf(""), 0.5f, std::nanf(""));
    c = turn.getColor(kPaper);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.25f);
}

// A fresh instance shows the defaults the effect declares, in frei0r's 0 to 1: a choice at its place
// among evenly spaced values, an angle as a turn, the fold point over a frame beyond each edge,
// percent as a fraction, colour channels over 255.
TEST(Frei0rParamTest, AFreshInstanceShowsTheDefaultsTheEffectDeclares)
{
    compose::Effect effect(&MainEntry);
    const mh::ControlStore& declared = effect.host().controls;
    auto def = [&](const char* name) { return declared.declared(declared.indexOf(name)); };
    auto place = [&](const char* name, std::vector<std::string> labels) {
        const ParamDef d = def(name);
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (declared.choiceOf(declared.indexOf(name), labels[i]) == d.value.popup.defaultValue)
                return double(i) / double(labels.size() - 1);
        return -1.0;
    };
    auto turnOf = [](Fixed degrees) { return std::fmod(fixedToDouble(degrees) + 360.0, 360.0) / 360.0; };
    // The corner parameter's order: the four corners as "Controls" lists them, then the free fold.
    const auto& modes = identity::kControlsLabels;
    const double corner = place(identity::kControlsName, {modes[2], modes[3], modes[4], modes[5], modes[0]});
    const auto& renders = identity::kRenderLabels;
    const double render = place(identity::kRenderModeName, {renders.begin(), renders.end()});
    const PointValue point = def(identity::kFoldPositionName).value.point;
    const Pixel8 paper = def(identity::kPaperColorName).value.color.defaultValue;
    for (Frei0rPlugin* plugin : {&transition(), &filter()}) {
        Frei0rInstance fresh(*plugin, 64, 48);
        EXPECT_EQ(fresh.get(kCorner), corner);
        EXPECT_EQ(fresh.get(kFoldDirection), turnOf(def(identity::kFoldDirectionName).value.angle.defaultValue));
        EXPECT_EQ(fresh.get(kLight), turnOf(def(identity::kLightDirectionName).value.angle.defaultValue));
        EXPECT_EQ(fresh.get(kFoldX), foldParam(fixedToDouble(point.defaultX) / 100));
        EXPECT_EQ(fresh.get(kFoldY), foldParam(fixedToDouble(point.defaultY) / 100));
        EXPECT_EQ(fresh.get(kRender), render);
        EXPECT_EQ(fresh.get(kOpacity), fixedToDouble(def(identity::kBackOpacityName).value.slider.defaultValue) / 100);
        EXPECT_EQ(fresh.get(kBack), 0.0) << "the layer itself";
        const f0r_param_color_t c = fresh.getColor(kPaper);
        EXPECT_EQ(c.r, float(paper.red) / 255);
        EXPECT_EQ(c.g, float(paper.green) / 255);
        EXPECT_EQ(c.b, float(paper.blue) / 255);
    }
}

TEST(Frei0rParamTest, NullAndUnknownAreHarmless)
{
    Frei0rInstance turn(transition(), 16, 16);
    const double before = turn.get(kProgress);
    transition().setParamValue(turn.raw(), nullptr, kProgress);
    transition().getParamValue(turn.raw(), nullptr, kProgress);
    double v = 0.5;
    transition().setParamValue(nullptr, &v, kProgress);
    turn.set(-1, 0.5);
    turn.set(kTurnParamCount, 0.5);
    EXPECT_EQ(turn.get(kProgress), before);
    EXPECT_EQ(turn.get(-1), -12345.0) << "an unknown index wrote a value";
    // The transition's switches are not the filter's: the filter neither takes nor shows them.
    Frei0rInstance curl(filter(), 16, 16);
    curl.set(kSecondTurns, 1.0);
    EXPECT_EQ(curl.get(kSecondTurns), -12345.0) << "the filter has a second input's switch";
    const Frame in = testPicture(16, 16, 1);
    Frame out(in.size(), kUnwritten);
    transition().update2(nullptr, 0, in.data(), in.data(), nullptr, out.data());
    filter().update(nullptr, 0, in.data(), out.data());
    EXPECT_EQ(out, Frame(in.size(), kUnwritten));
    transition().destruct(nullptr);
}

TEST(Frei0rFrameTest, RefusesSizesItCannotTake)
{
    for (auto [w, h] : {std::pair{0u, 10u}, {10u, 0u}, {16385u, 8u}, {8u, 100000u}}) {
        Frei0rInstance turn(transition(), w, h);
        EXPECT_FALSE(turn.valid()) << w << "x" << h;
    }
}

// The corner choices in the order of their values 0, 0.25, 0.5, 0.75, and the free fold at 1.
constexpr double kCorners[] = {0.0, 0.25, 0.5, 0.75};

TEST(Frei0rFrameTest, TransitionStartsOnTheOutgoingAndEndsOnTheIncomingPicture)
{
    const unsigned w = 96, h = 64;
    const Frame a = testPicture(w, h, 1), b = testPicture(w, h, 2);
    for (double corner : kCorners)
        for (double back : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE("corner " + std::to_string(corner) + ", back " + std::to_string(back));
            Frei0rInstance turn(transition(), w, h);
            turn.set(kCorner, corner);
            turn.set(kBack, back);
            turn.set(kProgress, 0.0);
            EXPECT_EQ(turn.mix(a, &b), a);
            turn.set(kProgress, 1.0);
            EXPECT_EQ(turn.mix(a, &b), b);
            turn.set(kProgress, 0.5);
            const Frame mid = turn.mix(a, &b);
            EXPECT_NE(mid, a);
            EXPECT_NE(mid, b);
        }
}

TEST(Frei0rFrameTest, FilterStartsOnThePictureAndEndsTransparent)
{
    const unsigned w = 80, h = 60;
    const Frame a = testPicture(w, h, 3);
    Frei0rInstance curl(filter(), w, h);
    curl.set(kProgress, 0.0);
    EXPECT_EQ(curl.filter(a), a);
    curl.set(kProgress, 1.0);
    const Frame gone = curl.filter(a);
    for (uint32_t p : gone)
        ASSERT_EQ(alphaOf(p), 0);
    curl.set(kProgress, 0.4);
    const Frame mid = curl.filter(a);
    int transparent = 0, opaque = 0;
    for (uint32_t p : mid) {
        transparent += alphaOf(p) == 0;
        opaque += alphaOf(p) == 255;
    }
    EXPECT_GT(transparent, int(mid.size()) / 20) << "nothing has turned away";
    EXPECT_GT(opaque, int(mid.size()) / 2) << "the page is mostly gone";
}

// Each choice of a list parameter gives a frame of its own, none of them the pictures themselves,
// every pixel written. Over opaque pictures the transition's frames are opaque; the filter's keep
// the picture somewhere and are transparent somewhere.
TEST(Frei0rFrameTest, EveryChoiceGivesADistinctSaneFrame)
{
    const unsigned w = 120, h = 90;
    const Frame a = testPicture(w, h, 4), b = testPicture(w, h, 5);
    struct Choice {
        int index;
        std::vector<double> transitionValues;
        std::vector<double> filterValues;
    };
    const Choice choices[] = {
        {kCorner, {0.0, 0.25, 0.5, 0.75, 1.0}, {0.0, 0.25, 0.5, 0.75, 1.0}},
        {kRender, {0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}},
        {kBack, {0.0, 0.5, 1.0}, {0.0, 1.0}},
    };
    for (const bool mixer : {true, false})
        for (const Choice& choice : choices) {
            std::vector<Frame> frames;
            for (double v : mixer ? choice.transitionValues : choice.filterValues) {
                SCOPED_TRACE(std::string(mixer ? "transition" : "filter") + ": parameter " +
                             std::to_string(choice.index) + " = " + std::to_string(v));
                Frei0rInstance turn(mixer ? transition() : filter(), w, h);
                turn.set(kProgress, 0.35);
                turn.set(kFoldX, foldParam(0.4));
                turn.set(kFoldY, foldParam(0.45));
                turn.set(kFoldDirection, 0.2);
                turn.setColor(kPaper, 0.9f, 0.2f, 0.1f);
                turn.set(kOpacity, 1.0);
                turn.set(choice.index, v);
                const Frame f = mixer ? turn.mix(a, &b) : turn.filter(a);
                EXPECT_TRUE(fullyWritten(f));
                EXPECT_NE(f, a);
                EXPECT_NE(f, b);
                int opaque = 0, transparent = 0;
                for (uint32_t p : f) {
                    opaque += alphaOf(p) == 255;
                    transparent += alphaOf(p) == 0;
                }
                if (mixer) {
                    EXPECT_EQ(opaque, int(f.size()));
                } else {
                    EXPECT_GT(opaque, 0);
                    EXPECT_GT(transparent, 0);
                }
                for (const Frame& earlier : frames)
                    EXPECT_NE(f, earlier) << "the same frame as an earlier choice";
                frames.push_back(f);
            }
        }
}

// The filter's free fold is a curl placed by hand: its point and direction move it, progress does not.
TEST(Frei0rFrameTest, FilterFreeFoldFollowsItsPointAndDirection)
{
    const unsigned w = 100, h = 80;
    const Frame a = testPicture(w, h, 6);
    Frei0rInstance curl(filter(), w, h);
    curl.set(kCorner, 1.0);
    std::vector<Frame> frames;
    for (auto [x, y, dir] : {std::tuple{0.5, 0.5, 0.2}, {0.3, 0.5, 0.2}, {0.5, 0.7, 0.2}, {0.5, 0.5, 0.6}}) {
        curl.set(kFoldX, foldParam(x));
        curl.set(kFoldY, foldParam(y));
        curl.set(kFoldDirection, dir);
        frames.push_back(curl.filter(a));
        for (std::size_t i = 0; i + 1 < frames.size(); ++i)
            EXPECT_NE(frames.back(), frames[i]) << x << ", " << y << ", " << dir;
    }
    curl.set(kProgress, 0.9);
    EXPECT_EQ(curl.filter(a), frames.back());
}

// The shared layer's own frame (the effect's controls named in full: the plug-in's parameters share
// some of their names here) of a Classic UI fold at `at` and `degrees`: the outgoing picture
// turned over the incoming one (null: over transparency), with the back showing the outgoing
// picture, light from 90 degrees, full back opacity and the plug-in's paper colour; as the plug-ins
// hand a frame back, a fully transparent pixel is 0, 0, 0, 0.
Frame classicUiFrame(const Frame& a, const Frame* b, int w, int h, compose::TurnPosition at, double degrees,
                     double radius)
{
    compose::Effect effect(&MainEntry);
    mh::ControlStore& controls = effect.host().controls;
    controls.setLayerSize(w, h);
    controls.setPopup(lw::kControls, kClassicUi);
    controls.setPoint(lw::kFoldPosition, at.x, at.y);
    controls.setAngle(lw::kFoldDirection, degrees);
    controls.setSlider(lw::kFoldRadius, radius);
    controls.setAngle(lw::kLightDirection, 90);
    controls.setPopup(lw::kRenderMode, kFrontAndBackPage);
    controls.setSlider(lw::kBackOpacity, 100);
    controls.setColor(lw::kPaperColor, Pixel8{255, 196, 196, 180});
    controls.setLayer(lw::kBackPage, mh::kAppliedLayer);
    mh::OwnedWorld layer(w, h, kFormat8);
    frei0r::fromRgba(a.data(), layer.world());
    compose::Image under(compose::Depth::k8, w, h), out;
    if (b)
        frei0r::fromRgba(b->data(), under);
    const mh::FrameResult r = compose::renderWithinLayer(effect.host(), layer.world(), compose::Depth::k8);
    EXPECT_TRUE(r.ok());
    compose::onLayer(r, w, h, b ? &under : nullptr, out);
    Frame f(a.size());
    frei0r::toRgba(out, f.data());
    for (uint32_t& p : f)
        if (alphaOf(p) == 0)
            p = 0;
    return f;
}

// The filter's fold point carries a frame beyond each edge as 0 to 1: its parameter 0 is a frame
// before the left (top) edge, 1/3 the edge, 2/3 the far edge, 1 a frame beyond it. Each point, on
// the picture or off it, gives the shared layer's Classic UI curl through that point.
TEST(Frei0rFrameTest, FilterFoldPointMapsZeroToOneOntoAFrameBeyondEachEdge)
{
    const int w = 90, h = 60;
    const Frame a = testPicture(w, h, 12);
    struct Case {
        double x, y;    ///< the parameters
        double px, py;  ///< the point they stand for, in pixels
        double degrees; ///< a direction whose curl still reaches the picture
    };
    const Case cases[] = {
        {0.5, 0.5, 45, 30, 135},  {1.0 / 3, 2.0 / 3, 0, 60, 135}, {0.5, 0.2, 45, -24, 135}, // above the picture
        {0.1, 0.5, -63, 30, 0},                                                             // left of it
        {1.0, 1.0, 180, 120, 45}, // a frame beyond the bottom right
        {0.0, 0.0, -90, -60, 45}, // a frame before the top left
    };
    std::vector<Frame> frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        Frei0rInstance curl(filter(), w, h);
        curl.set(kCorner, 1.0);
        curl.set(kFoldX, c.x);
        curl.set(kFoldY, c.y);
        curl.set(kFoldDirection, c.degrees / 360);
        curl.set(kRadius, 0.125);
        curl.set(kLight, 0.25);
        curl.set(kOpacity, 1.0);
        const Frame f = curl.filter(a);
        EXPECT_EQ(f, classicUiFrame(a, nullptr, w, h, {c.px, c.py}, c.degrees / 360 * 360, 0.125 * h));
        EXPECT_NE(f, a) << "nothing folded";
        EXPECT_NE(f, Frame(a.size(), 0u)) << "the page is gone";
        frames.push_back(f);
    }
    // Every point, on the picture or off it, places a curl of its own.
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_NE(frames[i], frames[j]) << "cases " << i << " and " << j;
}

// The transition's free fold sweeps its line, at its direction, across the frame as progress runs:
// the outgoing picture at 0, the incoming one at 1, and between, the Classic UI fold at the position
// the shared layer keys for that progress. The fold point plays no part.
TEST(Frei0rFrameTest, TransitionFreeFoldSweepsWithProgress)
{
    for (auto [w, h] : {std::pair{96, 54}, {54, 96}})
        for (double degrees : {0.0, 45.0, 135.0, 200.0, 300.0}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(degrees) + " degrees");
            const Frame a = testPicture(w, h, 10), b = testPicture(w, h, 11);
            Frei0rInstance turn(transition(), w, h);
            turn.set(kCorner, 1.0);
            turn.set(kFoldDirection, degrees / 360);
            turn.set(kRadius, 0.125);
            turn.set(kLight, 0.25);
            turn.set(kOpacity, 1.0);
            turn.set(kProgress, 0.0);
            EXPECT_EQ(turn.mix(a, &b), a);
            turn.set(kProgress, 1.0);
            EXPECT_EQ(turn.mix(a, &b), b);

            constexpr double kMid = 0.4;
            turn.set(kProgress, kMid);
            const Frame mid = turn.mix(a, &b);
            EXPECT_NE(mid, a);
            EXPECT_NE(mid, b);
            // The direction as the plug-in scales its parameter back to degrees.
            const double scaled = degrees / 360 * 360;
            const double radius = 0.125 * h;
            // The free fold takes no corner.
            const compose::TurnShape shape{compose::Corner::topLeft, double(w), double(h), Ratio{1, 1}, radius};
            EXPECT_EQ(mid, classicUiFrame(a, &b, w, h, compose::freeTurnPosition(shape, scaled, kMid), scaled, radius));

            turn.set(kFoldX, foldParam(-0.5));
            turn.set(kFoldY, foldParam(1.5));
            EXPECT_EQ(turn.mix(a, &b), mid) << "the fold point moved the transition's fold";
        }
}

// Odd and large sizes, and every parameter at, beyond and between its ends and NaN: each frame is
// written in full, and the ends of the turn hold at every size.
TEST(Frei0rFrameTest, OddSizesAndExtremeValuesRenderWholeFrames)
{
    const std::pair<unsigned, unsigned> sizes[] = {{1, 1}, {33, 17}, {2, 1}, {1, 3}, {3840, 2160}};
    const double values[] = {0.0, 1.0, -3.0, 3.0, kNaN, 0.5};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const bool large = w * h > 100000;
        const Frame a = testPicture(w, h, 7), b = testPicture(w, h, 8);
        Frei0rInstance turn(transition(), w, h);
        Frei0rInstance curl(filter(), w, h);
        ASSERT_TRUE(turn.valid());
        ASSERT_TRUE(curl.valid());
        turn.set(kProgress, 0.0);
        EXPECT_EQ(turn.mix(a, &b), a);
        turn.set(kProgress, 1.0);
        EXPECT_EQ(turn.mix(a, &b), b);
        for (int index = 0; index < kTurnParamCount; ++index) {
            if (index == kPaper)
                continue;
            for (double v : values) {
                if (large && v != 3.0) // one extreme per parameter is enough at this size
                    continue;
                turn.set(index, v);
                curl.set(index, v);
                const Frame t = turn.mix(a, &b);
                const Frame c = curl.filter(a);
                ASSERT_TRUE(fullyWritten(t)) << "parameter " << index << " = " << v;
                ASSERT_TRUE(fullyWritten(c)) << "parameter " << index << " = " << v;
            }
        }
    }
}

TEST(Frei0rFrameTest, MixerWithoutASecondInputTurnsOverTransparency)
{
    const unsigned w = 40, h = 30;
    const Frame a = testPicture(w, h, 9);
    Frei0rInstance turn(transition(), w, h);
    turn.set(kProgress, 1.0);
    Frame out(a.size(), kUnwritten);
    transition().update2(nullptr, 0, a.data(), nullptr, nullptr, out.data());
    EXPECT_EQ(out, Frame(a.size(), kUnwritten)) << "a null instance wrote";
    const Frame gone = turn.mix(a, nullptr);
    for (uint32_t p : gone)
        ASSERT_EQ(alphaOf(p), 0);
}

// The transition's switches against the same turn without them: "second turns" is the two inputs
// handed over the other way round (the back page's incoming picture too); "reverse" at p is the turn
// at 1 - p; both together compose. Without a second input the first still turns over transparency.
TEST(Frei0rParamTest, SwitchesSwapTheInputsAndRunTheTurnBackwards)
{
    const unsigned w = 48, h = 27;
    const Frame a = testPicture(w, h, 3), b = testPicture(w, h, 4);
    struct Case {
        bool reverse, second;
        double progress;
        const Frame* first;
        const Frame* secondInput;
        // the plain turn that must give the same frame
        const Frame* plainFirst;
        const Frame* plainSecond;
        double plainProgress;
    };
    const Case cases[] = {
        {false, true, 0.3, &a, &b, &b, &a, 0.3},           {false, true, 0.0, &a, &b, &b, &a, 0.0},
        {false, true, 1.0, &a, &b, &b, &a, 1.0},           {true, false, 0.25, &a, &b, &a, &b, 0.75},
        {true, false, 0.0, &a, &b, &a, &b, 1.0},           {true, true, 0.6, &a, &b, &b, &a, 0.4},
        {false, true, 0.5, &a, nullptr, &a, nullptr, 0.5},
    };
    for (double back : {0.0, 0.5}) // the back page: the turning picture, then the uncovered one
        for (const Case& c : cases) {
            SCOPED_TRACE("reverse " + std::to_string(c.reverse) + ", second turns " + std::to_string(c.second) +
                         ", progress " + std::to_string(c.progress) + ", back page " + std::to_string(back));
            Frei0rInstance on(transition(), w, h), plain(transition(), w, h), none(transition(), w, h);
            for (Frei0rInstance* t : {&on, &plain, &none})
                t->set(kBack, back);
            on.set(kReverse, c.reverse ? 1.0 : 0.0);
            on.set(kSecondTurns, c.second ? 1.0 : 0.0);
            on.set(kProgress, c.progress);
            plain.set(kProgress, c.plainProgress);
            none.set(kProgress, c.progress);
            const Frame got = on.mix(*c.first, c.secondInput);
            EXPECT_EQ(got, plain.mix(*c.plainFirst, c.plainSecond));
            if (c.progress > 0 && c.progress < 1 && c.secondInput) {
                EXPECT_NE(got, none.mix(*c.first, c.secondInput)) << "the switches changed nothing";
            }
        }
}

} // namespace
} // namespace lw::test
