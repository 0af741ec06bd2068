#include "values/ApplyControl.h"

#include "values/CliError.h"

#include <stdexcept>
#include <variant>

namespace lw::values {

void applyControl(mh::ControlStore& store, const ControlFlag& control, const ControlValue& value,
                  std::optional<int32_t> time, double layerWidth, double layerHeight, const FileLayerFn& fileLayer,
                  const NextLayerFn& nextLayer)
{
    const int32_t i = control.index;
    try {
        switch (control.kind) {
        case ControlKind::Popup:
            time ? store.setPopupKey(i, *time, std::get<int32_t>(value)) : store.setPopup(i, std::get<int32_t>(value));
            break;
        case ControlKind::Point: {
            const PointSetting p = std::get<PointSetting>(value);
            const double x = p.percent ? p.x * 0.01 * layerWidth : p.x;
            const double y = p.percent ? p.y * 0.01 * layerHeight : p.y;
            time ? store.setPointKey(i, *time, x, y) : store.setPoint(i, x, y);
            break;
        }
        case ControlKind::Angle:
            time ? store.setAngleKey(i, *time, std::get<double>(value)) : store.setAngle(i, std::get<double>(value));
            break;
        case ControlKind::Slider:
            time ? store.setSliderKey(i, *time, std::get<double>(value)) : store.setSlider(i, std::get<double>(value));
            break;
        case ControlKind::Color:
            time ? store.setColorKey(i, *time, std::get<Pixel8>(value)) : store.setColor(i, std::get<Pixel8>(value));
            break;
        case ControlKind::Layer: {
            const LayerSetting& l = std::get<LayerSetting>(value);
            int layer = l.kind == LayerSetting::Self ? mh::kAppliedLayer : mh::kNoLayer;
            if (l.kind == LayerSetting::Next) {
                if (!nextLayer)
                    throw CliError("--" + control.flag + " next: there is no NEXT here");
                layer = nextLayer();
            }
            if (l.kind == LayerSetting::File) {
                try {
                    layer = fileLayer(l.path);
                } catch (const CliError& e) {
                    throw CliError("--" + control.flag + ": " + e.what());
                }
            }
            time ? store.setLayerKey(i, *time, layer) : store.setLayer(i, layer);
            break;
        }
        }
    } catch (const std::invalid_argument& e) {
        throw CliError("--" + control.flag + ": " + e.what());
    }
}

} // namespace lw::values
