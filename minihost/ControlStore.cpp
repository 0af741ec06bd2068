/*
 * Keeps the controls an effect declares and delivers their values at a given time. add checks a
 * declaration and stores it, the setters replace a still value or place keys, and deliver turns
 * the value at a time into a ParamDef for paramArray and checkout alike. A checked-out record is
 * remembered by its address until check-in, which is how floatColor learns the control and time it
 * stands for. Controls count from 1; index 0 is the input layer that paramArray was last given.
 * The callbacks at the end reach the right store through the effect reference.
 */
#include "minihost/ControlStore.h"

#include "host/Units.h"
#include "minihost/Guarded.h"
#include "minihost/Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <sstream>
#include <stdexcept>

namespace lw::mh {
namespace {

// What a Fixed can carry, in whole units.
constexpr double kFixedLow = -32768.0;
// The last whole unit, a little below the largest Fixed, so a value that passes checkRange at this
// end converts without being held.
constexpr double kFixedHigh = 32767.0;

// A value as the host delivers it: rounded to the nearest Fixed (host/Units.h's toFixed truncates,
// which suits the effect's own constants but would shift a typed 0.3 down a step), held at the ends.
Fixed deliveredFixed(double v)
{
    // 0.3 scales to 19660.8 and becomes 19661, where truncation would give 19660.
    const double scaled = std::round(v * kFixedOne);
    if (std::isnan(scaled)) // a point default over a downsample factor of 0
        return 0;
    // Clamping precedes the cast because an out-of-range conversion is undefined. A point at 20000
    // with a ratio of 2 scales to 2621440000 and is held at 2147483647.
    return static_cast<Fixed>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// A zero denominator counts as full resolution, 1.0. A zero numerator still gives 0, which
// pointDefault may then divide by.
double ratio(Ratio r) { return r.den == 0 ? 1.0 : static_cast<double>(r.num) / static_cast<double>(r.den); }

// Channels stay on the 0 to 255 scale in the order alpha, red, green, blue; deliver and floatColor
// read them back by that position.
std::array<double, 4> colorValue(Pixel8 c) { return {double(c.alpha), double(c.red), double(c.green), double(c.blue)}; }

// Popup choices and layer numbers are labels, so a value between two of them has no meaning;
// valueAt holds the earlier key for these.
bool interpolates(int32_t type) { return type != kParamPopup && type != kParamLayer; }

std::string quoted(const ParamDef& def) { return "\"" + std::string(def.name) + "\""; }

[[noreturn]] void outOfRange(const ParamDef& def, const std::string& what, double value, double low, double high,
                             const char* unit)
{
    std::ostringstream message;
    message << quoted(def) << ": " << what << value << " is outside the valid range " << low << " to " << high << unit;
    throw std::invalid_argument(message.str());
}

void checkRange(const ParamDef& def, const std::string& what, double value, double low, double high,
                const char* unit = "")
{
    if (!(value >= low && value <= high)) // NaN fails too
        outOfRange(def, what, value, low, high, unit);
}

int choiceEntries(const char* text)
{
    // There is one entry more than there are bars: "A|B|C" has two bars and three entries, and an
    // empty text counts as one.
    int n = 1;
    for (const char* p = text; *p; ++p)
        n += *p == '|';
    return n;
}

// A sound declaration, as a host checks it before taking it into its panel.
bool acceptable(const ParamDef& def)
{
    // The name must end inside its array, because indexOf and quoted read it up to the terminator.
    if (!std::memchr(def.name, '\0', sizeof def.name))
        return false;
    switch (def.type) {
    case kParamLayer:
    case kParamAngle:
    case kParamColor:
    case kParamPoint:
        return true;
    case kParamFixedSlider: {
        const FixedSliderValue& s = def.value.slider;
        // The slider's travel must lie inside the valid range. The current and default values must
        // be valid too, but may lie outside the travel.
        return s.validMin <= s.sliderMin && s.sliderMin <= s.sliderMax && s.sliderMax <= s.validMax &&
               s.validMin <= s.value && s.value <= s.validMax && s.validMin <= s.defaultValue &&
               s.defaultValue <= s.validMax;
    }
    case kParamPopup: {
        const PopupValue& p = def.value.popup;
        // Choices are numbered from 1, and the declared count must match the entries in the text,
        // since validate later relies on the count alone.
        return p.choices && choiceEntries(p.choices) == p.choiceCount && p.value >= 1 && p.value <= p.choiceCount &&
               p.defaultValue >= 1 && p.defaultValue <= p.choiceCount;
    }
    default:
        return false;
    }
}

} // namespace

std::string paramTypeName(int32_t type)
{
    switch (type) {
    case kParamLayer:
        return "layer";
    case kParamFixedSlider:
        return "fixed slider";
    case kParamAngle:
        return "angle";
    case kParamColor:
        return "color";
    case kParamPoint:
        return "point";
    case kParamPopup:
        return "popup";
    default:
        return "type " + std::to_string(type);
    }
}

const ParamDef& ControlStore::declared(int index) const { return at(index).def; }

const std::string& ControlStore::choices(int index) const { return at(index).choices; }

int ControlStore::indexOf(std::string_view name) const
{
    // With repeated names the lowest index wins; add refuses repeated ids but not repeated names.
    for (int i = 0; i < count(); ++i)
        if (name == controls_[i].def.name)
            return i + 1;
    throw std::invalid_argument("no control named \"" + std::string(name) + "\"");
}

int ControlStore::indexOf(std::string_view name, int32_t type) const
{
    const int index = indexOf(name);
    const int32_t declaredType = at(index).def.type;
    if (declaredType != type)
        throw std::invalid_argument("\"" + std::string(name) + "\" is a " + paramTypeName(declaredType) +
                                    " control, not a " + paramTypeName(type) + " control");
    return index;
}

// Walks the bar-separated text with a counter from 1: in "Oak|Elm|Ash", "Elm" gives 2. A label
// must match a whole entry exactly, and the first of equal entries wins.
int32_t ControlStore::choiceOf(int index, std::string_view label) const
{
    const Control& c = at(index);
    int32_t value = 1;
    std::string_view rest = c.choices;
    while (true) {
        const std::size_t bar = rest.find('|');
        // At the last entry bar is npos, so substr takes all that remains and that entry is
        // compared before the loop ends.
        if (rest.substr(0, bar) == label)
            return value;
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
        ++value;
    }
    throw std::invalid_argument(quoted(c.def) + " has no choice \"" + std::string(label) + "\"");
}

ParamDef ControlStore::valueAt(int index, int32_t time, const InData& inData) const
{
    // Called only for its exception, since deliver indexes controls_ unchecked. Index 0 has no
    // entry there and is exempt.
    if (index != 0)
        (void)at(index);
    ParamDef out;
    deliver(index, time, inData, out);
    return out;
}

const ControlStore::Control& ControlStore::at(int index) const
{
    if (index < 1 || index > count())
        throw std::invalid_argument("no control at index " + std::to_string(index) + " (controls are 1 to " +
                                    std::to_string(count()) + ")");
    return controls_[index - 1];
}

ControlStore::Control& ControlStore::at(int index)
{
    // Goes through the const overload so that the range check exists once; the cast is sound
    // because this store is not const here.
    return const_cast<Control&>(static_cast<const ControlStore&>(*this).at(index));
}

ControlStore::Control& ControlStore::control(int index, int32_t type)
{
    Control& c = at(index);
    if (c.def.type != type)
        throw std::invalid_argument(quoted(c.def) + " is a " + paramTypeName(c.def.type) + " control, not a " +
                                    paramTypeName(type) + " control");
    return c;
}

// Checks in the units the setters take, before set changes anything, so a refused value leaves the
// control as it was. Colours take the default branch: a Pixel8 cannot leave 0 to 255.
void ControlStore::validate(const Control& c, const Value& value) const
{
    const ParamDef& def = c.def;
    switch (def.type) {
    case kParamFixedSlider:
        checkRange(def, "", value.v[0], fixedToDouble(def.value.slider.validMin),
                   fixedToDouble(def.value.slider.validMax));
        break;
    case kParamAngle:
        checkRange(def, "", value.v[0], kFixedLow, kFixedHigh, " degrees");
        break;
    case kParamPoint:
        checkRange(def, "x ", value.v[0], kFixedLow, kFixedHigh, " layer pixels");
        checkRange(def, "y ", value.v[1], kFixedLow, kFixedHigh, " layer pixels");
        break;
    case kParamPopup:
        checkRange(def, "choice ", value.v[0], 1, def.value.popup.choiceCount);
        break;
    case kParamLayer: {
        // A number from 0 up must name a layer already added, because deliver indexes layers_ with
        // it unchecked.
        const int layer = static_cast<int>(value.v[0]);
        if (layer != kAppliedLayer && layer != kNoLayer && (layer < 0 || layer >= static_cast<int>(layers_.size())))
            throw std::invalid_argument(
                quoted(def) + ": layer " + std::to_string(layer) +
                " is outside the valid range: -1 (the applied layer), -2 (none)" +
                (layers_.empty() ? std::string(", the host holds no other layer")
                                 : " or 0 to " + std::to_string(layers_.size() - 1) + " (the layers the host holds)"));
        break;
    }
    default:
        break;
    }
}

void ControlStore::set(int index, int32_t type, std::optional<int32_t> time, Value value)
{
    Control& c = control(index, type);
    validate(c, value);
    // A still value discards the keys. Setting a key leaves the still value stored, but valueAt
    // ignores it while keys exist.
    if (!time) {
        c.keys.clear();
        c.still = value;
        return;
    }
    // Finds the first key not before the time, which keeps the keys sorted with no two at one
    // time, as valueAt's search and division need. With keys at 0 and 10, a key at 5 goes in
    // between and one at 10 replaces the second.
    const auto it =
        std::lower_bound(c.keys.begin(), c.keys.end(), *time, [](const Key& k, int32_t t) { return k.time < t; });
    if (it != c.keys.end() && it->time == *time)
        it->value = value;
    else
        c.keys.insert(it, Key{*time, value});
}

void ControlStore::setSlider(int index, double value) { set(index, kParamFixedSlider, {}, {{value}}); }
void ControlStore::setAngle(int index, double degrees) { set(index, kParamAngle, {}, {{degrees}}); }
void ControlStore::setPoint(int index, double x, double y) { set(index, kParamPoint, {}, {{x, y}}); }
void ControlStore::setColor(int index, Pixel8 color) { set(index, kParamColor, {}, {colorValue(color)}); }
void ControlStore::setPopup(int index, int32_t choice) { set(index, kParamPopup, {}, {{double(choice)}}); }
void ControlStore::setLayer(int index, int layer) { set(index, kParamLayer, {}, {{double(layer)}}); }

void ControlStore::setSliderKey(int index, int32_t time, double value)
{
    set(index, kParamFixedSlider, time, {{value}});
}
void ControlStore::setAngleKey(int index, int32_t time, double degrees) { set(index, kParamAngle, time, {{degrees}}); }
void ControlStore::setPointKey(int index, int32_t time, double x, double y) { set(index, kParamPoint, time, {{x, y}}); }
void ControlStore::setColorKey(int index, int32_t time, Pixel8 color)
{
    set(index, kParamColor, time, {colorValue(color)});
}
void ControlStore::setPopupKey(int index, int32_t time, int32_t choice)
{
    set(index, kParamPopup, time, {{double(choice)}});
}
void ControlStore::setLayerKey(int index, int32_t time, int layer) { set(index, kParamLayer, time, {{double(layer)}}); }

int ControlStore::addLayer(PixelWorld* world)
{
    if (!world)
        throw std::invalid_argument("addLayer: no world");
    // Only the pointer is kept, so the world must outlive its use here; deliver copies the record
    // afresh each time. The number returned counts from 0 and is what setLayer takes.
    layers_.push_back(world);
    return static_cast<int>(layers_.size()) - 1;
}

void ControlStore::setLayerSize(double width, double height)
{
    // The comparisons are negated as a whole so that NaN is refused as well.
    if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)))
        throw std::invalid_argument("setLayerSize: the layer size must be positive and finite");
    layerSize_ = {width, height};
}

void ControlStore::setCollapsed(int index, bool collapsed)
{
    Control& c = at(index);
    c.def.flags = collapsed ? (c.def.flags | kParamFlagCollapsed) : (c.def.flags & ~kParamFlagCollapsed);
}

void ControlStore::setFloatColor(int index, PixelF32 color)
{
    Control& c = control(index, kParamColor);
    for (const float f : {color.alpha, color.red, color.green, color.blue})
        if (!std::isfinite(f))
            throw std::invalid_argument(quoted(c.def) + ": a float colour channel must be finite");
    // Holds for all times: floatColor answers with this ahead of the keys and the still value,
    // while the 8-bit colour from deliver does not change.
    c.floatColor = color;
}

std::vector<int32_t> ControlStore::keyTimes(int index) const
{
    std::vector<int32_t> times;
    for (const Key& k : at(index).keys)
        times.push_back(k.time);
    return times;
}

ControlStore::Value ControlStore::valueAt(const Control& c, double time) const
{
    if (c.keys.empty())
        return c.still.value_or(Value{});
    // Outside the keys the nearest end holds. Past these two tests the time lies strictly between
    // the first and last key, so the search below has a key on both sides.
    if (time <= c.keys.front().time)
        return c.keys.front().value;
    if (time >= c.keys.back().time)
        return c.keys.back().value;
    const auto next =
        std::upper_bound(c.keys.begin(), c.keys.end(), time, [](double t, const Key& k) { return t < k.time; });
    const Key& k1 = *next;
    const Key& k0 = *(next - 1);
    // Holds k0 until the time reaches k1 exactly, when k1 itself becomes the earlier key.
    if (!interpolates(c.def.type))
        return k0.value;
    // With 10 at time 0 and 20 at time 4, time 1 gives f = 0.25 and the value 12.5. The
    // subtraction is done in double, so keys far apart cannot overflow an integer.
    const double f = (time - k0.time) / (static_cast<double>(k1.time) - k0.time);
    Value v;
    for (int i = 0; i < 4; ++i)
        v.v[i] = k0.value.v[i] + (k1.value.v[i] - k0.value.v[i]) * f;
    return v;
}

// The declared default is a percentage of the layer's size: 50 across a width of 1920 gives 960.
// With neither a set size nor an input, the result is 0, 0.
ControlStore::Value ControlStore::pointDefault(const Control& c, const InData& inData) const
{
    double width = 0;
    double height = 0;
    if (layerSize_) {
        width = layerSize_->first;
        height = layerSize_->second;
    } else if (input_) {
        // The input's width is in pixels of the current resolution, so dividing restores full
        // resolution: 960 at a ratio of 1/2 gives 1920. deliver multiplies by the ratio again.
        width = input_->width / ratio(inData.downsampleX);
        height = input_->height / ratio(inData.downsampleY);
    }
    return {{fixedToDouble(c.def.value.point.defaultX) / 100.0 * width,
             fixedToDouble(c.def.value.point.defaultY) / 100.0 * height}};
}

void ControlStore::deliver(int32_t index, double time, const InData& inData, ParamDef& out) const
{
    if (index == 0) {
        std::memset(&out, 0, sizeof out);
        out.type = kParamLayer;
        if (input_)
            out.value.layer = *input_;
        return;
    }
    // Callers must have checked the index.
    const Control& c = controls_[index - 1];
    out = c.def;
    // Only a point can have neither keys nor a still value, because add gives the other types one;
    // pointDefault may therefore read the point fields.
    const bool defaulted = c.keys.empty() && !c.still;
    const Value value = defaulted ? pointDefault(c, inData) : valueAt(c, time);
    const auto& v = value.v;
    switch (c.def.type) {
    case kParamFixedSlider:
        out.value.slider.value = deliveredFixed(v[0]);
        break;
    case kParamAngle:
        out.value.angle.value = deliveredFixed(v[0]);
        break;
    case kParamPoint:
        // Stored at full resolution, delivered in the pixels of the current resolution.
        out.value.point.x = deliveredFixed(v[0] * ratio(inData.downsampleX));
        out.value.point.y = deliveredFixed(v[1] * ratio(inData.downsampleY));
        break;
    case kParamColor: {
        // Interpolated channels can be fractional: 127.5 is delivered as 128.
        auto channel = [](double x) { return static_cast<uint8_t>(std::clamp(std::round(x), 0.0, 255.0)); };
        out.value.color.value = {channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3])};
        break;
    }
    case kParamPopup:
        out.value.popup.value = static_cast<int32_t>(v[0]);
        // Lends the store's own copy of the text, since add cleared the pointer in the stored
        // declaration.
        out.value.popup.choices = c.choices.c_str();
        break;
    case kParamLayer: {
        const int layer = static_cast<int>(v[0]);
        // Saved before the record is cleared or replaced by a world, both of which overwrite it,
        // and put back afterwards. A control set to no layer is thus delivered without pixels but
        // with its default intact.
        const int32_t defaultLayer = c.def.value.layer.defaultLayer;
        std::memset(&out.value.layer, 0, sizeof out.value.layer);
        if (layer == kAppliedLayer && input_)
            out.value.layer = *input_;
        else if (layer >= 0)
            out.value.layer = *layers_[layer];
        out.value.layer.defaultLayer = defaultLayer;
        break;
    }
    default:
        break;
    }
}

ParamDef** ControlStore::paramArray(const InData& inData, PixelWorld* input)
{
    // Set before the deliveries, which read it for index 0, for applied layers and for point
    // defaults. It stays in place for later checkouts.
    input_ = input;
    values_.resize(controls_.size() + 1);
    // Both arrays get their full size before an address is taken, because resizing may move the
    // records. The next call reuses them, so the returned array describes only the latest one.
    array_.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        deliver(static_cast<int32_t>(i), inData.currentTime, inData, values_[i]);
        array_[i] = &values_[i];
    }
    return array_.data();
}

ErrCode ControlStore::add(int32_t index, const ParamDef* param)
{
    // An index of -1 appends, and an explicit index must be the next free one, so controls are
    // numbered in the order they are added.
    if (!param || (index != -1 && index != count() + 1) || !acceptable(*param))
        return ErrBadCallbackParam;
    for (const Control& c : controls_)
        if (c.def.id == param->id)
            return ErrBadCallbackParam;

    // The starting value comes from the declaration's current value, converted to the units the
    // setters use; a slider's or popup's defaultValue plays no part in it.
    Control c;
    c.def = *param;
    switch (param->type) {
    case kParamPopup:
        // The effect's text need not outlive the add.
        c.choices = param->value.popup.choices;
        c.def.value.popup.choices = nullptr;
        c.still = Value{{double(param->value.popup.value)}};
        break;
    case kParamFixedSlider:
        c.still = Value{{fixedToDouble(param->value.slider.value)}};
        break;
    case kParamAngle:
        c.still = Value{{fixedToDouble(param->value.angle.value)}};
        break;
    case kParamColor:
        c.still = Value{colorValue(param->value.color.value)};
        break;
    case kParamLayer:
        // A declared default of -1 starts on the applied layer, and any other number starts on
        // none.
        c.still = Value{{double(param->value.layer.defaultLayer == -1 ? kAppliedLayer : kNoLayer)}};
        break;
    default: // the point follows the layer's size until it is set
        break;
    }
    controls_.push_back(std::move(c));
    return ErrNone;
}

// Time arrives in units of 1/timeScale: 50 at a scale of 100, with a host scale of 30, is host
// time 15. The result may be fractional, which lets a checkout fall between whole host times.
ErrCode ControlStore::checkout(const InData& inData, int32_t index, int32_t time, uint32_t timeScale, ParamDef* out)
{
    if (!out || index < 0 || index > count() || timeScale == 0)
        return ErrBadCallbackParam;
    // The checkout's time in the host's own time base.
    const double hostTime = static_cast<double>(time) * inData.timeScale / timeScale;
    deliver(index, hostTime, inData, *out);
    // Keyed by the record's address, so checkin and floatColor must be given this very record; a
    // copy of it is not recognised.
    held_.emplace(out, Held{index, hostTime});
    return ErrNone;
}

ErrCode ControlStore::checkin(const ParamDef* param)
{
    const auto it = held_.find(param);
    // A record never checked out, or already given back, is refused.
    if (it == held_.end())
        return ErrBadCallbackParam;
    held_.erase(it);
    return ErrNone;
}

ErrCode ControlStore::updateUi(int32_t index, const ParamDef* param)
{
    if (!param || index < 1 || index > count())
        return ErrBadCallbackParam;
    Control& c = controls_[index - 1];
    // Just the two flag words are taken over; a value, range or name in the passed record is
    // ignored.
    c.def.uiFlags = param->uiFlags;
    c.def.flags = param->flags;
    return ErrNone;
}

ErrCode ControlStore::floatColor(const ParamDef* param, PixelF32* out)
{
    if (!param || !out)
        return ErrBadCallbackParam;
    // The host knows the colour by the record it lent out.
    const auto it = held_.find(param);
    // The input layer can be checked out too, as index 0, but has no entry in controls_, so it is
    // refused before the subtraction below.
    if (it == held_.end() || it->second.index < 1)
        return ErrBadCallbackParam;
    const Control& c = controls_[it->second.index - 1];
    if (c.def.type != kParamColor)
        return ErrBadCallbackParam;
    if (c.floatColor) {
        *out = *c.floatColor;
        return ErrNone;
    }
    // Uses the time stored at checkout and skips the 8-bit rounding: an interpolated 127.5 gives
    // 0.5 here.
    const Value v = valueAt(c, it->second.time);
    *out = {float(v.v[0] / 255.0), float(v.v[1] / 255.0), float(v.v[2] / 255.0), float(v.v[3] / 255.0)};
    return ErrNone;
}

// A control's value is taken at an instant; the time step does not change it.
ErrCode ControlStore::checkoutCallback(void* effectRef, int32_t index, int32_t time, int32_t, uint32_t timeScale,
                                       ParamDef* out)
{
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded([&] {
        Host& host = hostOf(effectRef);
        // The host's own InData supplies the time base and the downsampling that the value is
        // delivered in.
        return host.controls.checkout(host.inData(), index, time, timeScale, out);
    });
}

ErrCode ControlStore::checkinCallback(void* effectRef, ParamDef* param)
{
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded([&] { return hostOf(effectRef).controls.checkin(param); });
}

ErrCode ControlStore::addParamCallback(void* effectRef, int32_t index, const ParamDef* param)
{
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded([&] { return hostOf(effectRef).controls.add(index, param); });
}

namespace {

ErrCode updateParamUi(void* effectRef, int32_t index, const ParamDef* param)
{
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded([&] { return hostOf(effectRef).controls.updateUi(index, param); });
}

ErrCode floatColorOf(void* effectRef, const ParamDef* param, PixelF32* out)
{
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded([&] { return hostOf(effectRef).controls.floatColor(param, out); });
}

// The tables hold no state, so all hosts can share them; the effect reference passed with each
// call selects the store.
const ParamUtilsSuite2 kParamUtils{&updateParamUi};
const ColorParamSuite1 kColorParam{&floatColorOf};

} // namespace

const ParamUtilsSuite2& paramUtilsSuite() { return kParamUtils; }
const ColorParamSuite1& colorParamSuite() { return kColorParam; }

} // namespace lw::mh
