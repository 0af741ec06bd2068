#include "cli/HostSetup.h"

#include "cli/CliError.h"
#include "cli/Cpus.h"
#include "controls/Controls.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <variant>

namespace lw::cli {
namespace {

// Sets a control, or keys it when `time` is given; the store checks what the command let through.
void apply(mh::Host& host, Layers& layers, const ControlFlag& control, const ControlValue& value,
           std::optional<int32_t> time, double layerWidth, double layerHeight)
{
    mh::ControlStore& store = host.controls;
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
            if (l.kind == LayerSetting::File) {
                try {
                    layer = store.addLayer(layers.world(l.path));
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

// --threads: 0 is every CPU the process may run on, and more than those only wait for them.
int renderThreads(int asked)
{
    const int cpus = cpusAllowed();
    return asked == 0 ? cpus : std::min(asked, cpus);
}

} // namespace

void setUpHost(mh::Host& host, const Options& o, Ratio pixelAspect, Layers& layers, double layerWidth,
               double layerHeight)
{
    mh::HostSettings& s = host.settings;
    s.downsampleX = Ratio{1, uint32_t(o.downsampleX)};
    s.downsampleY = Ratio{1, uint32_t(o.downsampleY)};
    s.pixelAspect = pixelAspect;
    s.quality = o.quality;
    s.threads = renderThreads(o.threads);
    if (o.verbose)
        std::fprintf(stderr, "leafwright: %d render thread%s\n", s.threads, s.threads == 1 ? "" : "s");
    s.timeStep = kFrameTimeStep;
    host.controls.setLayerSize(layerWidth, layerHeight);

    for (const ControlSetting& c : o.controls)
        apply(host, layers, *c.control, c.value, std::nullopt, layerWidth, layerHeight);
    for (const ControlKey& k : o.keys)
        apply(host, layers, *k.control, k.value, frameTime(k.frame), layerWidth, layerHeight);
}

} // namespace lw::cli
