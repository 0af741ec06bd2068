#include "controls/DeclareControls.h"

#include "controls/Controls.h"
#include "host/Units.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lw {
namespace {

constexpr Fixed kDefaultPercentX = toFixed(75);
constexpr Fixed kDefaultPercentY = toFixed(50);
constexpr Fixed kDefaultAngle = toFixed(-60);
constexpr Pixel8 kDefaultPaper{0xFF, 0xC4, 0xC4, 0xB4};

// Whether `choices`, entries separated by '|', lists exactly `labels` in their order: the popups'
// texts are the host's one string each, and front ends find a choice by its public label.
template <std::size_t N> constexpr bool listsExactly(std::string_view choices, const std::array<const char*, N>& labels)
{
    for (const std::string_view label : labels) {
        const std::string_view entry = choices.substr(0, choices.find('|'));
        if (entry != label)
            return false;
        choices.remove_prefix(std::min(choices.size(), entry.size() + 1));
    }
    return choices.empty();
}
static_assert(listsExactly(kControlsChoices, identity::kControlsLabels));
static_assert(listsExactly(kRenderChoices, identity::kRenderLabels));
constexpr auto kControlsChoiceCount = int16_t(identity::kControlsLabels.size());
constexpr auto kRenderChoiceCount = int16_t(identity::kRenderLabels.size());

void begin(ParamDef& def, int32_t type, int32_t id, const char* name, int32_t flags)
{
    // The whole record, union bytes beyond its first member included, so the host never copies stack garbage.
    std::memset(&def, 0, sizeof def);
    def.type = type;
    def.id = id;
    def.flags = flags;
    std::strncpy(def.name, name, kParamNameSize);
    def.name[kParamNameSize - 1] = '\0';
}

void popup(ParamDef& def, int32_t id, const char* name, int16_t choiceCount, int16_t value, const char* choices)
{
    begin(def, kParamPopup, id, name, kParamFlagSupervise);
    def.value.popup.value = value;
    def.value.popup.choiceCount = choiceCount;
    def.value.popup.defaultValue = value;
    def.value.popup.choices = choices;
}

void angle(ParamDef& def, int32_t id, const char* name, int32_t flags)
{
    begin(def, kParamAngle, id, name, flags);
    def.value.angle.value = kDefaultAngle;
    def.value.angle.defaultValue = kDefaultAngle;
}

void slider(ParamDef& def, int32_t id, const char* name, int32_t flags, int32_t validMin, int32_t validMax,
            int32_t sliderMax, int32_t value)
{
    begin(def, kParamFixedSlider, id, name, flags);
    FixedSliderValue& s = def.value.slider;
    s.value = toFixed(value);
    s.validMin = toFixed(validMin);
    s.validMax = toFixed(validMax);
    s.sliderMin = toFixed(validMin);
    s.sliderMax = toFixed(sliderMax);
    s.defaultValue = toFixed(value);
    s.precision = 1;
    s.displayFlags = 0;
}

// One control per step, in display order; the record is zeroed and refilled for each.
void describe(int32_t index, ParamDef& def)
{
    switch (index) {
    case kControls:
        popup(def, kControlsId, kControlsName, kControlsChoiceCount, kBottomRightCorner, kControlsChoices);
        break;
    case kFoldPosition:
        begin(def, kParamPoint, kFoldPositionId, kFoldPositionName, 0);
        def.value.point.x = kDefaultPercentX;
        def.value.point.y = kDefaultPercentY;
        def.value.point.restrictBounds = 0;
        def.value.point.defaultX = kDefaultPercentX;
        def.value.point.defaultY = kDefaultPercentY;
        break;
    case kFoldDirection:
        angle(def, kFoldDirectionId, kFoldDirectionName, kParamFlagCollapsed);
        break;
    case kFoldRadius:
        // Typed values may go well past the slider's end.
        slider(def, kFoldRadiusId, kFoldRadiusName, 0, 4, 1000, 100, 50);
        break;
    case kLightDirection:
        angle(def, kLightDirectionId, kLightDirectionName, 0);
        break;
    case kRenderMode:
        popup(def, kRenderModeId, kRenderModeName, kRenderChoiceCount, kFrontAndBackPage, kRenderChoices);
        break;
    case kBackPage:
        begin(def, kParamLayer, kBackPageId, kBackPageName, kParamFlagCollapsed);
        def.value.layer.defaultLayer = -1;
        break;
    case kBackOpacity:
        slider(def, kBackOpacityId, kBackOpacityName, kParamFlagCollapsed, 0, 100, 100, 85);
        break;
    case kPaperColor:
        begin(def, kParamColor, kPaperColorId, kPaperColorName, kParamFlagCollapsed);
        def.value.color.value = kDefaultPaper;
        def.value.color.defaultValue = kDefaultPaper;
        break;
    default:
        break;
    }
}

} // namespace

ErrCode DeclareControls(InData* inData, OutData* outData)
{
    ParamDef def;
    for (int32_t index = kControls; index <= kPaperColor; ++index) {
        describe(index, def);
        if (const ErrCode err = inData->addParam(inData->effectRef, -1, &def); err != ErrNone)
            return err;
    }
    outData->paramCount = kParamCount;
    return ErrNone;
}

} // namespace lw
