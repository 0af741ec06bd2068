// The command's own arithmetic and parsing: sample mappings, frame patterns, control values,
// compositing and the default page.
#include "cli/input/FramePattern.h"
#include "cli/input/MemoryBudget.h"
#include "compose/Composite.h"
#include "compose/Effect.h"
#include "compose/Image.h"
#include "compose/SampleMapping.h"
#include "tests/support/LoadedEffect.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"
#include "values/DefaultPage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>

namespace lw::cli {

using compose::compositeUnder;
using compose::convertDepth;
using compose::crop;
using compose::Depth;
using compose::downsample;
using compose::eightToHost16;
using compose::file16ToHost;
using compose::floatToScale;
using compose::frameFailure;
using compose::host16ToEight;
using compose::host16ToFile;
using compose::Image;
using compose::kHostWhite16;
using compose::pixelBytes;
using compose::scaleToFloat;
using compose::solidImage;
using values::CliError;
using values::ControlFlag;
using values::ControlFlags;
using values::controlFlagsOf;
using values::ControlKind;
using values::defaultPage;
using values::findControl;
using values::LayerSetting;
using values::parseControlValue;
using values::PointSetting;

namespace {

TEST(SampleMapping, EveryHost16ValueSurvivesTheFile)
{
    uint16_t previous = 0;
    for (uint32_t v = 0; v <= kHostWhite16; ++v) {
        const uint16_t f = host16ToFile(uint16_t(v));
        ASSERT_EQ(file16ToHost(f), v) << "host value " << v << " via file value " << f;
        if (v > 0) {
            ASSERT_GT(f, previous);
        }
        previous = f;
    }
    EXPECT_EQ(host16ToFile(0), 0);
    EXPECT_EQ(host16ToFile(kHostWhite16), 65535);
    EXPECT_EQ(host16ToFile(16384), 32768); // 32767.5 rounds up
    EXPECT_EQ(host16ToFile(40000), 65535); // above white: clamped
}

TEST(SampleMapping, FileValuesComeBackToTheNearestHostValue)
{
    for (uint32_t f = 0; f <= 65535; ++f) {
        const double exact = f * 32768.0 / 65535.0;
        ASSERT_LE(std::abs(file16ToHost(uint16_t(f)) - exact), 0.5) << f;
    }
}

TEST(SampleMapping, EightBitValuesSurviveSixteenBitsAndFloat)
{
    for (uint32_t v = 0; v <= 255; ++v) {
        ASSERT_EQ(host16ToEight(eightToHost16(uint8_t(v))), v);
        ASSERT_EQ(floatToScale(scaleToFloat(v, 255), 255), v);
    }
    EXPECT_EQ(eightToHost16(255), kHostWhite16);
    EXPECT_EQ(floatToScale(-0.5f, 255), 0u);
    EXPECT_EQ(floatToScale(std::numeric_limits<float>::quiet_NaN(), 255), 0u);
    EXPECT_EQ(floatToScale(7.0f, 255), 255u);
}

TEST(FramePattern, ExpandsHashesAndPrintfForms)
{
    struct Case {
        const char* pattern;
        int frame;
        const char* expected;
    };
    const Case cases[] = {
        {"out.####.png", 7, "out.0007.png"},   {"out.#.png", 12, "out.12.png"},
        {"out.%04d.exr", 48, "out.0048.exr"},  {"f%d.tif", 3, "f3.tif"},
        {"a##_b###.png", 5, "a05_b005.png"},   {"out.####.png", -3, "out.-003.png"},
        {"100%%_%03d.png", 9, "100%_009.png"}, {"out.####.png", 123456, "out.123456.png"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hasFramePattern(c.pattern)) << c.pattern;
        EXPECT_EQ(expandFramePattern(c.pattern, c.frame), c.expected) << c.pattern;
        EXPECT_EQ(frameFileName(c.pattern, c.frame), c.expected) << c.pattern;
    }
    // A name without a pattern is every frame's file as it stands: "%%" stays two characters.
    for (const char* plain : {"out.png", "100%%.png", "50%x.png", "a%s.png"}) {
        EXPECT_FALSE(hasFramePattern(plain)) << plain;
        EXPECT_EQ(frameFileName(plain, 7), plain);
    }
}

TEST(FramePattern, ParsesRanges)
{
    auto r = parseFrameRange("1-48");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 1);
    EXPECT_EQ(r->last, 48);
    EXPECT_EQ(r->count(), 48);
    r = parseFrameRange("-5-10");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, -5);
    EXPECT_EQ(r->count(), 16);
    r = parseFrameRange("7");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count(), 1);
    for (const char* bad : {"", "5-1", "a-b", "1-", "1-2-3", "1..4"})
        EXPECT_FALSE(parseFrameRange(bad)) << bad;
}

TEST(FramePattern, RangesAtTheEndsOfTheFrameNumbersCountWithoutOverflow)
{
    struct Case {
        const char* text;
        int first, last;
        int64_t count;
    };
    const Case cases[] = {
        {"2147483647", INT32_MAX, INT32_MAX, 1},
        {"2147483646-2147483647", INT32_MAX - 1, INT32_MAX, 2},
        {"-2147483648", INT32_MIN, INT32_MIN, 1},
        {"-2147483648-2147483647", INT32_MIN, INT32_MAX, int64_t(1) << 32},
        {"0-2147483647", 0, INT32_MAX, int64_t(INT32_MAX) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parseFrameRange(c.text);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first, c.first);
        EXPECT_EQ(r->last, c.last);
        EXPECT_EQ(r->count(), c.count);
    }
    EXPECT_FALSE(parseFrameRange("2147483647-2147483648"));
}

TEST(FramePattern, FindsTheFrameANameBelongsTo)
{
    struct Case {
        const char* pattern;
        const char* name;
        std::optional<int> frame; // in frames -5 to 20000
    };
    const Case cases[] = {
        {"out.####.png", "out.0007.png", 7},
        {"out.####.png", "out.12345.png", 12345},
        {"out.####.png", "out.7.png", std::nullopt}, // not padded as the pattern pads
        {"out.####.png", "out.-003.png", -3},
        {"out.####.png", "out.0030.png.json", std::nullopt},
        {"out.####.png", "out.99999.png", std::nullopt}, // outside the range
        {"f####7.png", "f00017.png", 1},                 // digits of the pattern's own text follow the number
        {"a##_b###.png", "a05_b005.png", 5},
        {"a##_b###.png", "a05_b006.png", std::nullopt},
        {"100%%_%03d.png", "100%_009.png", 9},
        {"f%d.tif", "f3.tif", 3},
        {"f%d.tif", "f03.tif", std::nullopt},
        {"plain.png", "plain.png", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameOfName(c.pattern, c.name, FrameRange{-5, 20000}), c.frame) << c.pattern << " " << c.name;
    EXPECT_EQ(frameOfName("c####.png", "c2147483647.png", FrameRange{INT32_MAX - 1, INT32_MAX}), INT32_MAX);
    EXPECT_EQ(frameOfName("c####.png", "c-2147483648.png", FrameRange{INT32_MIN, 0}), INT32_MIN);
}

// The controls as the command learns them from the effect.
const ControlFlags& controlFlags()
{
    static const ControlFlags flags = [] {
        compose::Effect effect(lw::test::effectLibrary().mainEntry());
        return controlFlagsOf(effect.host().controls);
    }();
    return flags;
}

const ControlFlag& control(const char* flag)
{
    const ControlFlag* c = findControl(controlFlags(), flag);
    if (!c)
        throw std::logic_error(flag);
    return *c;
}

std::string refusal(const char* flag, const std::string& text)
{
    try {
        parseControlValue(control(flag), text, std::string("--") + flag);
    } catch (const CliError& e) {
        return e.what();
    }
    return "";
}

TEST(ControlFlags, EveryControlHasAFlagNamedAfterIt)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Controls", "controls"},       {"Fold Position", "fold-position"},     {"Fold Direction", "fold-direction"},
        {"Fold Radius", "fold-radius"}, {"Light Direction", "light-direction"}, {"Render", "render"},
        {"Back Page", "back-page"},     {"Back Opacity", "back-opacity"},       {"Paper Color", "paper-color"},
    };
    ASSERT_EQ(controlFlags().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(controlFlags()[i].name, expected[i].first);
        EXPECT_EQ(controlFlags()[i].flag, expected[i].second);
        EXPECT_EQ(controlFlags()[i].index, int32_t(i + 1));
        EXPECT_EQ(findControl(controlFlags(), "--" + expected[i].second), &controlFlags()[i]);
        EXPECT_EQ(findControl(controlFlags(), expected[i].first), &controlFlags()[i]);
    }
}

ParamDef declaration(int32_t type, int32_t id, const char* name)
{
    ParamDef def{};
    def.type = type;
    def.id = id;
    std::snprintf(def.name, sizeof def.name, "%s", name);
    return def;
}

// Whatever the effect declares is what the flags offer: another effect's ranges, defaults and
// choices come through as they were declared; only the spellings are the command's.
TEST(ControlFlags, TakeDefaultsRangesAndChoicesFromWhatTheEffectDeclared)
{
    mh::ControlStore store;
    ParamDef radius = declaration(kParamFixedSlider, 1, "Fold Radius");
    FixedSliderValue& slider = radius.value.slider;
    slider.value = slider.defaultValue = 30 << 16;
    slider.validMin = slider.sliderMin = 2 << 16;
    slider.validMax = 500 << 16;
    slider.sliderMax = 90 << 16;
    ParamDef render = declaration(kParamPopup, 2, "Render");
    render.value.popup = {2, 3, 2, "Front & Back Page|Back Page|Front Page"};
    ParamDef twist = declaration(kParamAngle, 3, "Twist");
    twist.value.angle = {15 << 16, 15 << 16};
    ParamDef paper = declaration(kParamColor, 4, "Paper Color");
    paper.value.color = {{255, 1, 2, 3}, {255, 1, 2, 3}};
    ParamDef point = declaration(kParamPoint, 5, "Fold Position");
    point.value.point.defaultX = 10 << 16;
    point.value.point.defaultY = 20 << 16;
    ParamDef back = declaration(kParamLayer, 6, "Back Page");
    back.value.layer.defaultLayer = 0;
    for (const ParamDef& def : {radius, render, twist, paper, point, back})
        ASSERT_EQ(store.add(-1, &def), ErrNone) << def.name;

    const ControlFlags flags = controlFlagsOf(store);
    ASSERT_EQ(flags.size(), 6u);
    struct Expected {
        const char* flag;
        ControlKind kind;
        const char* defaultText;
        const char* typeName;
    };
    const Expected expected[] = {
        {"fold-radius", ControlKind::Slider, "30", "R"},
        {"render", ControlKind::Popup, "back", "MODE"},
        {"twist", ControlKind::Angle, "15", "DEGREES"},
        {"paper-color", ControlKind::Color, "#010203", "COLOR"},
        {"fold-position", ControlKind::Point, "10%,20%", "X,Y"},
        {"back-page", ControlKind::Layer, "none", "FILE|self|none|next"},
    };
    for (std::size_t i = 0; i < flags.size(); ++i) {
        SCOPED_TRACE(flags[i].name);
        EXPECT_EQ(flags[i].index, int32_t(i + 1));
        EXPECT_EQ(flags[i].flag, expected[i].flag);
        EXPECT_EQ(flags[i].kind, expected[i].kind);
        EXPECT_EQ(flags[i].defaultText, expected[i].defaultText);
        EXPECT_EQ(flags[i].typeName, expected[i].typeName);
    }
    EXPECT_EQ(flags[0].validMin, 2.0);
    EXPECT_EQ(flags[0].validMax, 500.0);
    ASSERT_EQ(flags[1].choices.size(), 3u);
    EXPECT_EQ(flags[1].choices[2].flagName, "front");
    EXPECT_EQ(flags[1].choices[2].value, 3);
}

TEST(ControlFlags, PopupsTakeShortNamesAndLabels)
{
    const ControlFlag& controls = control("controls");
    EXPECT_EQ(std::get<int32_t>(parseControlValue(controls, "bottom-right", "")), 6);
    EXPECT_EQ(std::get<int32_t>(parseControlValue(controls, "Top Left Corner", "")), 3);
    EXPECT_EQ(std::get<int32_t>(parseControlValue(controls, "classic-ui", "")), 1);
    EXPECT_EQ(std::get<int32_t>(parseControlValue(controls, "Classic UI", "")), 1);
    const ControlFlag& render = control("render");
    EXPECT_EQ(std::get<int32_t>(parseControlValue(render, "front-and-back", "")), 1);
    EXPECT_EQ(std::get<int32_t>(parseControlValue(render, "Front & Back Page", "")), 1);
    EXPECT_EQ(std::get<int32_t>(parseControlValue(render, "back", "")), 2);
    EXPECT_EQ(std::get<int32_t>(parseControlValue(render, "Front Page", "")), 3);
    // The separator entry of "Controls" is no choice.
    EXPECT_NE(refusal("controls", "(-"), "");
    EXPECT_NE(refusal("controls", "sideways").find("not a choice of Controls"), std::string::npos);
}

TEST(ControlFlags, NumbersOutsideTheValidRangeAreRefusedWithTheRange)
{
    EXPECT_EQ(std::get<double>(parseControlValue(control("fold-radius"), "4", "")), 4.0);
    EXPECT_EQ(std::get<double>(parseControlValue(control("fold-radius"), "1000", "")), 1000.0);
    EXPECT_EQ(std::get<double>(parseControlValue(control("fold-radius"), "250.5", "")), 250.5);
    EXPECT_EQ(std::get<double>(parseControlValue(control("back-opacity"), "0", "")), 0.0);
    struct Case {
        const char* flag;
        const char* value;
        const char* range;
    };
    const Case cases[] = {
        {"fold-radius", "3.9", "Fold Radius takes 4 to 1000"},
        {"fold-radius", "1000.5", "Fold Radius takes 4 to 1000"},
        {"back-opacity", "-1", "Back Opacity takes 0 to 100"},
        {"back-opacity", "101", "Back Opacity takes 0 to 100"},
        {"fold-direction", "40000", "Fold Direction takes -32767 to 32767"},
        {"fold-position", "10,99999", "Fold Position takes -32767 to 32767"},
        // Beyond what a double holds, too small or too large: out of range, not "not a number".
        {"back-opacity", "1e-400", "Back Opacity takes 0 to 100"},
        {"fold-radius", "1e400", "Fold Radius takes 4 to 1000"},
        {"fold-position", "1e-400,5", "Fold Position takes -32767 to 32767"},
    };
    for (const Case& c : cases) {
        const std::string message = refusal(c.flag, c.value);
        EXPECT_NE(message.find(c.range), std::string::npos) << message;
        EXPECT_NE(message.find("is out of range"), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("--") + c.flag), std::string::npos) << message;
    }
    EXPECT_NE(refusal("fold-radius", "fifty").find("not a number"), std::string::npos);
    EXPECT_NE(refusal("fold-radius", "nan").find("not a number"), std::string::npos);
}

TEST(ControlFlags, PointsColoursAndLayers)
{
    auto p = std::get<PointSetting>(parseControlValue(control("fold-position"), "640,480", ""));
    EXPECT_EQ(p.x, 640.0);
    EXPECT_EQ(p.y, 480.0);
    EXPECT_FALSE(p.percent);
    p = std::get<PointSetting>(parseControlValue(control("fold-position"), "-300, 240.5", ""));
    EXPECT_EQ(p.x, -300.0);
    EXPECT_EQ(p.y, 240.5);
    p = std::get<PointSetting>(parseControlValue(control("fold-position"), "75%,50%", ""));
    EXPECT_TRUE(p.percent);
    EXPECT_EQ(p.x, 75.0);
    EXPECT_NE(refusal("fold-position", "75%,50"), "");
    EXPECT_NE(refusal("fold-position", "1,2,3"), "");

    auto c = std::get<Pixel8>(parseControlValue(control("paper-color"), "#C4C4B4", ""));
    EXPECT_EQ(c.red, 0xC4);
    EXPECT_EQ(c.blue, 0xB4);
    EXPECT_EQ(c.alpha, 255);
    c = std::get<Pixel8>(parseControlValue(control("paper-color"), "10,20,30", ""));
    EXPECT_EQ(c.red, 10);
    EXPECT_EQ(c.green, 20);
    EXPECT_EQ(c.blue, 30);
    for (const char* bad : {"#C4C4B", "#GGGGGG", "1,2", "256,0,0", "1.5,2,3", "beige"})
        EXPECT_NE(refusal("paper-color", bad), "") << bad;

    EXPECT_EQ(std::get<LayerSetting>(parseControlValue(control("back-page"), "self", "")).kind, LayerSetting::Self);
    EXPECT_EQ(std::get<LayerSetting>(parseControlValue(control("back-page"), "none", "")).kind, LayerSetting::None);
    const auto file = std::get<LayerSetting>(parseControlValue(control("back-page"), "back.png", ""));
    EXPECT_EQ(file.kind, LayerSetting::File);
    EXPECT_EQ(file.path, "back.png");
}

TEST(MemoryBudget, SizesAreReadAndShownInPowersOf1024)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {"1000000", 1000000},
        {"512M", uint64_t(512) << 20},
        {"8G", uint64_t(8) << 30},
        {"8g", uint64_t(8) << 30},
        {"1.5GiB", uint64_t(3) << 29},
        {"4096K", uint64_t(4) << 20},
        {"2TB", uint64_t(2) << 40},
        {"100B", 100},
        {"0", std::nullopt},
        {"-5M", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"0x10", std::nullopt},
        {"5 M", std::nullopt},
        {"8X", std::nullopt},
        {"inf", std::nullopt},
        {"1e30", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseByteSize(c.text), c.bytes) << c.text;
    EXPECT_EQ(byteText(100), "100 bytes");
    EXPECT_EQ(byteText(12 * 1024), "12 KiB");
    EXPECT_EQ(byteText(uint64_t(512) << 20), "512 MiB");
    EXPECT_EQ(byteText(uint64_t(3) << 29), "1.5 GiB");
}

TEST(MemoryBudget, CountsWorldsAsTheHostPadsThemAndRefusesWhatDoesNotFit)
{
    // 15011 × 14994 at 8 bits: rows of 60044 bytes padded to 60096.
    EXPECT_EQ(worldBytes(15011, 14994, Depth::k8), uint64_t(60096) * 14994);
    EXPECT_EQ(imageBytes(15011, 14994, Depth::k8), uint64_t(60044) * 14994);
    EXPECT_EQ(worldBytes(1, 1, Depth::kFloat), 64u);
    EXPECT_EQ(worldBytes(-3, 5, Depth::k8), 0u) << "a negative size is none";
    EXPECT_GT(defaultMaxMemory(), 0u);
    EXPECT_LE(defaultMaxMemory(), memoryAllowed());

    MemoryBudget budget(uint64_t(100) << 20);
    EXPECT_NO_THROW(budget.require(uint64_t(100) << 20, "all of it"));
    budget.hold(uint64_t(40) << 20);
    EXPECT_NO_THROW(budget.require(uint64_t(60) << 20, "the rest"));
    try {
        budget.require(uint64_t(61) << 20, "frame 3: a 100x100 output");
        ADD_FAILURE() << "61 MiB more fit in 100 MiB with 40 MiB held";
    } catch (const CliError& e) {
        EXPECT_STREQ(e.what(), "frame 3: a 100x100 output needs about 61 MiB on top of the 40 MiB the run holds, "
                               "more than --max-memory 100 MiB allows: give a larger --max-memory, or a smaller "
                               "picture (e.g. with --downsample)");
    }
    // Sizes near the top of 64 bits do not wrap into something that fits.
    EXPECT_THROW(budget.require(~uint64_t(0) - 10, "a lot"), CliError);
    EXPECT_EQ(budget.left(), uint64_t(60) << 20);
    // Holding past the limit leaves nothing, not a wrapped-around lot.
    budget.hold(uint64_t(70) << 20);
    EXPECT_EQ(budget.left(), 0u);
}

TEST(EffectFailures, NameOutOfMemoryAndOtherCodes)
{
    mh::FrameResult r;
    r.setup = ErrNone;
    r.render = ErrOutOfMemory;
    r.output = mh::OwnedWorld(30, 20, kFormat8);
    EXPECT_EQ(frameFailure(7, r), "the effect failed on frame 7 while rendering a 30x20 output: out of memory");
    r.render = ErrBadCallbackParam;
    EXPECT_EQ(frameFailure(7, r),
              "the effect failed on frame 7 while rendering a 30x20 output: error 516 (a bad callback parameter)");
    r.setup = ErrOutOfMemory;
    EXPECT_EQ(frameFailure(-2, r), "the effect failed on frame -2 in frame setup: out of memory");
    r.setup = 99;
    EXPECT_EQ(frameFailure(1, r), "the effect failed on frame 1 in frame setup: error 99");
}

TEST(Composite, OverKeepsOpaqueAndUncoveredPixelsExactly)
{
    for (Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
        Image top = solidImage(depth, 3, 1, Pixel8{255, 10, 20, 30});
        Image transparent = solidImage(depth, 1, 1, Pixel8{0, 1, 2, 3});
        std::copy_n(transparent.bytes.begin(), pixelBytes(depth),
                    top.bytes.begin() + std::ptrdiff_t(pixelBytes(depth)));
        const Image before = top;
        const Image under = solidImage(depth, 2, 1, Pixel8{255, 200, 100, 50});
        compositeUnder(top, under, 1, 0); // under lies below pixels 1 and 2
        const Image expectUnder = solidImage(depth, 1, 1, Pixel8{255, 200, 100, 50});
        const std::size_t px = pixelBytes(depth);
        EXPECT_TRUE(std::equal(top.bytes.begin(), top.bytes.begin() + std::ptrdiff_t(px), before.bytes.begin()))
            << "pixel 0 has nothing under it";
        EXPECT_TRUE(std::equal(top.bytes.begin() + std::ptrdiff_t(px), top.bytes.begin() + std::ptrdiff_t(2 * px),
                               expectUnder.bytes.begin()))
            << "a transparent pixel shows what lies under it";
        EXPECT_TRUE(std::equal(top.bytes.begin() + std::ptrdiff_t(2 * px), top.bytes.end(),
                               before.bytes.begin() + std::ptrdiff_t(2 * px)))
            << "an opaque pixel hides what lies under it";
    }
}

TEST(Composite, HalfTransparentOverOpaqueMixesStraightColours)
{
    Image top = solidImage(Depth::kFloat, 1, 1, Pixel8{0, 0, 0, 0});
    top.row<PixelF32>(0)[0] = {0.5f, 1.0f, 0.0f, 0.0f};
    compositeUnder(top, solidImage(Depth::kFloat, 1, 1, Pixel8{255, 0, 0, 255}), 0, 0);
    const PixelF32 p = top.row<PixelF32>(0)[0];
    EXPECT_FLOAT_EQ(p.alpha, 1.0f);
    EXPECT_FLOAT_EQ(p.red, 0.5f);
    EXPECT_FLOAT_EQ(p.blue, 0.5f);
    // Over a transparent background the straight colour stays the top's.
    Image lone = solidImage(Depth::k8, 1, 1, Pixel8{128, 200, 40, 0});
    compositeUnder(lone, solidImage(Depth::k8, 1, 1, Pixel8{0, 0, 0, 0}), 0, 0);
    EXPECT_EQ(lone.row<Pixel8>(0)[0].red, 200);
    EXPECT_EQ(lone.row<Pixel8>(0)[0].alpha, 128);
}

TEST(DefaultPage, IsAnOpaquePrintedPageAtEveryDepth)
{
    const Image page = defaultPage(Depth::k8);
    ASSERT_EQ(page.width, 640);
    ASSERT_EQ(page.height, 480);
    std::set<uint32_t> colours;
    int dark = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const Pixel8 p = page.row<Pixel8>(y)[x];
            ASSERT_EQ(p.alpha, 255);
            colours.insert(uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue);
            dark += p.red < 128;
        }
    // Ink on paper: mostly light, a good share of dark, anti-aliased edges between.
    EXPECT_GT(dark, page.width * page.height / 20);
    EXPECT_LT(dark, page.width * page.height / 2);
    EXPECT_GT(colours.size(), 50u);
    // The paper colour sits in the corner and the margin, and the border is ink.
    EXPECT_EQ(page.row<Pixel8>(5)[5].red, 250);
    EXPECT_LT(page.row<Pixel8>(240)[18].red, 128);

    EXPECT_EQ(defaultPage(Depth::k8), page) << "the same page on every run";
    const Image wide = defaultPage(Depth::k16, 320, 240);
    EXPECT_EQ(wide.width, 320);
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            ASSERT_EQ(wide.row<Pixel16>(y)[x].alpha, kHostWhite16);
    const Image f = defaultPage(Depth::kFloat);
    EXPECT_EQ(f.row<PixelF32>(0)[0].alpha, 1.0f);
    EXPECT_EQ(convertDepth(f, Depth::k8), page) << "the float page rounds to the 8-bit page";
}

TEST(ImageOps, DownsampleWeightsColoursByAlpha)
{
    Image im(Depth::k8, 3, 1);
    im.row<Pixel8>(0)[0] = {255, 200, 0, 0};
    im.row<Pixel8>(0)[1] = {0, 0, 0, 255}; // transparent blue must not tint the average
    im.row<Pixel8>(0)[2] = {255, 10, 20, 30};
    const Image half = downsample(im, 2, 1);
    ASSERT_EQ(half.width, 2);
    EXPECT_EQ(half.row<Pixel8>(0)[0].alpha, 128);
    EXPECT_EQ(half.row<Pixel8>(0)[0].red, 200);
    EXPECT_EQ(half.row<Pixel8>(0)[0].blue, 0);
    EXPECT_EQ(half.row<Pixel8>(0)[1].green, 20) << "the last column averages what remains";
    EXPECT_EQ(downsample(im, 1, 1), im);
}

TEST(ImageOps, CropFillsOutsideWithTransparency)
{
    Image im = solidImage(Depth::k16, 2, 2, Pixel8{255, 255, 255, 255});
    const Image c = crop(im, -1, 1, 3, 2);
    ASSERT_EQ(c.width, 3);
    EXPECT_EQ(c.row<Pixel16>(0)[0].alpha, 0);
    EXPECT_EQ(c.row<Pixel16>(0)[1].alpha, kHostWhite16);
    EXPECT_EQ(c.row<Pixel16>(0)[2].alpha, kHostWhite16);
    EXPECT_EQ(c.row<Pixel16>(1)[1].alpha, 0);
}

} // namespace
} // namespace lw::cli
