// The host's store of the effect's controls: what the effect declared, each control's value over
// time, the layers a layer control can choose, and the records it has lent out to checkouts.
#pragma once

#include "host/HostInterface.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw::mh {

/// A parameter type as hosts name it: "layer", "fixed slider", "angle", "color", "point", "popup",
/// or "type N" for one the host does not know.
std::string paramTypeName(int32_t type);

/// Layer-control choices besides the layers added with addLayer (numbered from 0).
inline constexpr int kAppliedLayer = -1; ///< the layer the effect is applied to
inline constexpr int kNoLayer = -2;      ///< no layer: a world without pixel data

/// Keeps the controls of one effect instance. One command at a time; setters throw
/// std::invalid_argument naming the control and its valid range instead of clamping.
/// Times of keyframes are in the host's time base (InData's time scale); positions are in layer
/// pixels at full resolution.
class ControlStore {
public:
    /// The parameter array sent with a command: entry 0 the input layer, then the controls'
    /// values at inData's time.
    ParamDef** paramArray(const InData& inData, PixelWorld* input);

    static ErrCode checkoutCallback(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                                    ParamDef* out);
    static ErrCode checkinCallback(void* effectRef, ParamDef* param);
    static ErrCode addParamCallback(void* effectRef, int32_t index, const ParamDef* param);

    // What the effect declared.
    /// The number of declared controls (the input layer not counted); they sit at indices 1..count().
    [[nodiscard]] int count() const { return static_cast<int>(controls_.size()); }
    /// The control at `index` as the host holds it: as declared, with the UI state updates applied.
    [[nodiscard]] const ParamDef& declared(int index) const;
    /// A popup's choice text, as copied at the add.
    [[nodiscard]] const std::string& choices(int index) const;
    /// The index of the control named `name`; throws std::invalid_argument if there is none.
    [[nodiscard]] int indexOf(std::string_view name) const;
    /// The index of the control named `name`, which must be of `type` (kParamPopup, …); throws
    /// std::invalid_argument naming what the effect declared instead. A front end finds the
    /// controls it drives this way, once, as a host finds them by what the effect declared.
    [[nodiscard]] int indexOf(std::string_view name, int32_t type) const;
    /// The value (counted from 1) of the popup choice at `index` labelled `label`; throws
    /// std::invalid_argument if the popup has no such choice.
    [[nodiscard]] int32_t choiceOf(int index, std::string_view label) const;
    /// The control at `index` (0 the input layer) as the host delivers it at host time `time` under
    /// `inData`'s resolution: what the effect's checkout would get, read by the host itself.
    [[nodiscard]] ParamDef valueAt(int index, int32_t time, const InData& inData) const;

    // Static values: each replaces the control's keyframes.
    void setSlider(int index, double value);
    void setAngle(int index, double degrees);
    /// In full-resolution layer pixels; delivered scaled by InData's downsample factors.
    void setPoint(int index, double x, double y);
    void setColor(int index, Pixel8 color);
    /// A choice number counted from 1.
    void setPopup(int index, int32_t choice);
    /// kAppliedLayer, kNoLayer, or a number returned by addLayer.
    void setLayer(int index, int layer);

    // Keyframes at host times: sliders, angles, points and colours interpolate linearly between
    // them, popups and layers hold the earlier key; before the first and after the last key the
    // nearest key holds. A key at a time that already has one replaces it.
    void setSliderKey(int index, int32_t time, double value);
    void setAngleKey(int index, int32_t time, double degrees);
    void setPointKey(int index, int32_t time, double x, double y);
    void setColorKey(int index, int32_t time, Pixel8 color);
    void setPopupKey(int index, int32_t time, int32_t choice);
    void setLayerKey(int index, int32_t time, int layer);

    /// A layer the host holds (the caller keeps it alive); returns its number for setLayer.
    int addLayer(PixelWorld* world);
    /// The full-resolution size of the applied layer, for the point defaults; without it the size
    /// is the input world's scaled up by the downsample factors.
    void setLayerSize(double width, double height);
    /// Shows or folds a control as a user would by expanding it in the panel.
    void setCollapsed(int index, bool collapsed);

    /// The float colour the ColorParamSuite hands out for `index`; without it, the 8-bit value ÷ 255.
    void setFloatColor(int index, PixelF32 color);

    /// The host times of the control's keyframes, in order; empty when it has none.
    [[nodiscard]] std::vector<int32_t> keyTimes(int index) const;

    // The host-side halves of the callbacks and suites.
    ErrCode add(int32_t index, const ParamDef* param);
    ErrCode checkout(const InData& inData, int32_t index, int32_t time, uint32_t timeScale, ParamDef* out);
    ErrCode checkin(const ParamDef* param);
    ErrCode updateUi(int32_t index, const ParamDef* param);
    ErrCode floatColor(const ParamDef* param, PixelF32* out);

private:
    // Slider and angle use v[0]; a point v[0], v[1]; a colour alpha, red, green, blue; a popup or
    // layer its number in v[0].
    struct Value {
        std::array<double, 4> v{};
    };
    struct Key {
        int32_t time;
        Value value;
    };
    struct Control {
        ParamDef def;
        std::string choices;
        std::optional<Value> still; ///< empty for the point until set: its default follows the layer size
        std::vector<Key> keys;
        std::optional<PixelF32> floatColor;
    };
    /// A record lent out by a checkout: which control, at what host time.
    struct Held {
        int32_t index;
        double time;
    };

    Control& control(int index, int32_t type);
    const Control& at(int index) const;
    Control& at(int index);
    void set(int index, int32_t type, std::optional<int32_t> time, Value value);
    void validate(const Control& c, const Value& value) const;
    [[nodiscard]] Value valueAt(const Control& c, double time) const;
    [[nodiscard]] Value pointDefault(const Control& c, const InData& inData) const;
    void deliver(int32_t index, double time, const InData& inData, ParamDef& out) const;

    std::vector<Control> controls_; ///< index i is at controls_[i - 1]
    std::vector<PixelWorld*> layers_;
    std::optional<std::pair<double, double>> layerSize_;
    PixelWorld* input_ = nullptr;
    std::multimap<const ParamDef*, Held> held_;
    std::vector<ParamDef> values_;
    std::vector<ParamDef*> array_;
};

const ParamUtilsSuite2& paramUtilsSuite();
const ColorParamSuite1& colorParamSuite();

} // namespace lw::mh
