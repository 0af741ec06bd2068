// ParamsSetup through the real library: what the host is given, and what it gets back when it refuses.
#include "controls/Controls.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace lw {
namespace {

using DeclareControlsTest = test::EffectTest;

// One expected control, compared with what the host recorded. The index is the position used for
// lookup, while the id is a separate number that need not match it: "Controls" sits at index 1
// with id 8.
struct Declared {
    int32_t index;
    int32_t id;
    const char* name;
    int32_t type;
    int32_t flags;
    size_t valueSize; ///< bytes of the value union this type uses; the rest must be zero
};

// Rows follow the order of the adds. Each valueSize has to name the union member that belongs to
// the row's type, because the zero check starts right after that many bytes.
constexpr Declared kTable[] = {
    {1, 8, "Controls", kParamPopup, 64, sizeof(PopupValue)},
    {2, 1, "Fold Position", kParamPoint, 0, sizeof(PointValue)},
    {3, 2, "Fold Direction", kParamAngle, 32, sizeof(AngleValue)},
    {4, 3, "Fold Radius", kParamFixedSlider, 0, sizeof(FixedSliderValue)},
    {5, 4, "Light Direction", kParamAngle, 0, sizeof(AngleValue)},
    {6, 7, "Render", kParamPopup, 64, sizeof(PopupValue)},
    {7, 5, "Back Page", kParamLayer, 32, sizeof(PixelWorld)},
    {8, 9, "Back Opacity", kParamFixedSlider, 32, sizeof(FixedSliderValue)},
    {9, 6, "Paper Color", kParamColor, 32, sizeof(ColorValue)},
};

// Walks the raw bytes of the union from offset used to its end. When the member fills the whole
// union the loop body never runs and the result is true.
bool tailIsZero(const ParamValue& value, size_t used)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = used; i < sizeof value; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST_F(DeclareControlsTest, AddsTheNineControlsInTableOrder)
{
    OutData out{};
    // A value no setup would produce, so the check for 10 can pass only if the command wrote the
    // count itself.
    out.paramCount = -1;
    ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    // Ten for nine adds: index 0 is counted too although no add declares it, which is why kTable
    // begins at 1.
    EXPECT_EQ(out.paramCount, 10);
    // Fatal on mismatch, since the loop below looks up indices 1 to 9 and needs all of them to be
    // present.
    ASSERT_EQ(host.controls.count(), 9);
    EXPECT_EQ(host.controlLog.adds(), 9);
    for (const Declared& e : kTable) {
        SCOPED_TRACE(e.name);
        const ParamDef& def = host.controls.declared(e.index);
        EXPECT_EQ(def.id, e.id);
        EXPECT_STREQ(def.name, e.name);
        EXPECT_EQ(def.type, e.type);
        EXPECT_EQ(def.flags, e.flags);
        EXPECT_EQ(def.uiFlags, 0);
        EXPECT_TRUE(tailIsZero(def.value, e.valueSize)) << "bytes past the value are not zero";
    }
}

TEST_F(DeclareControlsTest, EveryValueEqualsItsDefault)
{
    OutData out{};
    ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    const auto& c = host.controls;

    const PopupValue& controls = c.declared(kControls).value.popup;
    // Popup values count from 1, so 6 selects the last of the six choices, "Bottom Right Corner".
    // The "(-" entry between the bars takes a number as well, which makes "Top Left Corner" choice
    // 3.
    EXPECT_EQ(controls.value, 6);
    EXPECT_EQ(controls.defaultValue, 6);
    EXPECT_EQ(controls.choiceCount, 6);
    EXPECT_EQ(c.choices(kControls),
              "Classic UI|(-|Top Left Corner|Top Right Corner|Bottom Left Corner|Bottom Right Corner");

    const PopupValue& render = c.declared(kRenderMode).value.popup;
    EXPECT_EQ(render.value, 1);
    EXPECT_EQ(render.defaultValue, 1);
    EXPECT_EQ(render.choiceCount, 3);
    EXPECT_EQ(c.choices(kRenderMode), "Front & Back Page|Back Page|Front Page");

    const PointValue& point = c.declared(kFoldPosition).value.point;
    // Fixed holds 16 fraction bits, so 0x4B0000 is 75 * 65536, or 75.0, and 0x320000 is 50.0.
    EXPECT_EQ(point.x, 0x4B0000);
    EXPECT_EQ(point.y, 0x320000);
    EXPECT_EQ(point.defaultX, 0x4B0000);
    EXPECT_EQ(point.defaultY, 0x320000);
    EXPECT_EQ(point.restrictBounds, 0);
    EXPECT_EQ(std::string(point.reserved, 3), std::string(3, '\0'));

    for (const int32_t index : {kFoldDirection, kLightDirection}) {
        const AngleValue& angle = c.declared(index).value.angle;
        // Negative in two's complement: 0xFFC40000 is -0x3C0000, or -60 * 65536, so both angles
        // start at -60.0.
        EXPECT_EQ(angle.value, Fixed(0xFFC40000)) << index;
        EXPECT_EQ(angle.defaultValue, Fixed(0xFFC40000)) << index;
    }

    struct Slider {
        int32_t index;
        Fixed value, validMin, validMax, sliderMin, sliderMax;
    };
    // "Fold Radius" takes typed values up to 1000 although its slider stops at 100.
    for (const Slider& e : {Slider{kFoldRadius, 0x320000, 0x40000, 0x3E80000, 0x40000, 0x640000},
                            Slider{kBackOpacity, 0x550000, 0, 0x640000, 0, 0x640000}}) {
        SCOPED_TRACE(e.index);
        const FixedSliderValue& s = c.declared(e.index).value.slider;
        EXPECT_EQ(s.value, e.value);
        EXPECT_EQ(s.defaultValue, e.value);
        EXPECT_EQ(s.validMin, e.validMin);
        EXPECT_EQ(s.validMax, e.validMax);
        EXPECT_EQ(s.sliderMin, e.sliderMin);
        EXPECT_EQ(s.sliderMax, e.sliderMax);
        EXPECT_EQ(s.precision, 1);
        EXPECT_EQ(s.displayFlags, 0);
        EXPECT_EQ(s.valueText[0], '\0');
        EXPECT_EQ(s.valueDescription[0], '\0');
    }

    PixelWorld layer{};
    // The -1 is the one nonzero field expected; the comparison covers the entire struct, so a
    // stray value in another field fails too.
    layer.defaultLayer = -1;
    EXPECT_EQ(std::memcmp(&c.declared(kBackPage).value.layer, &layer, sizeof layer), 0);

    const ColorValue& paper = c.declared(kPaperColor).value.color;
    for (const Pixel8& p : {paper.value, paper.defaultValue}) {
        EXPECT_EQ(p.alpha, 0xFF);
        EXPECT_EQ(p.red, 0xC4);
        EXPECT_EQ(p.green, 0xC4);
        EXPECT_EQ(p.blue, 0xB4);
    }
}

TEST_F(DeclareControlsTest, ARefusedAddEndsTheSetupWithTheHostsCode)
{
    constexpr ErrCode kHostCode = 1234;
    // Lets three adds through and refuses the fourth. The log counts attempts, so it shows 4,
    // while the host holds only the 3 it accepted; a fifth attempt would show that setup went on
    // after the refusal.
    host.controlLog.refuseAdd(4, kHostCode);
    OutData out{};
    out.paramCount = 77;
    EXPECT_EQ(host.send(HostCommand::ParamsSetup, out), kHostCode);
    EXPECT_EQ(host.controlLog.adds(), 4);
    EXPECT_EQ(host.controls.count(), 3);
    // The count keeps its earlier value on failure, so it must not be written before the adds have
    // succeeded.
    EXPECT_EQ(out.paramCount, 77);
}

} // namespace
} // namespace lw
