#include "cli/run/RenderSetup.h"

#include "cli/Cpus.h"
#include "values/ApplyControl.h"
#include "values/FrameTime.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace lw::cli {

using values::applyControl;
using values::ControlFlag;
using values::ControlValue;
using values::frameTime;
using values::kFrameTimeStep;

namespace {

// Sets a control, or keys it when `time` is given; the store checks what the command let through.
void apply(mh::Host& host, Layers& layers, const ControlFlag& control, const ControlValue& value,
           std::optional<int32_t> time, double layerWidth, double layerHeight)
{
    applyControl(host.controls, control, value, time, layerWidth, layerHeight,
                 [&](const std::string& path) { return host.controls.addLayer(layers.world(path)); },
                 // Filled with NEXT's frame before each frame is drawn.
                 [&] { return host.controls.addLayer(layers.nextWorld()); });
}

// --threads: 0 is every CPU the process may run on, and more than those only wait for them.
int renderThreads(int asked)
{
    const int cpus = cpusAllowed();
    return asked == 0 ? cpus : std::min(asked, cpus);
}

} // namespace

void setUpRender(mh::Host& host, const RenderSettings& o, Ratio pixelAspect, Layers& layers, double layerWidth,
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
