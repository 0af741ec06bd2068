// The minimal host set up for a run: its settings from the command line, then every control the
// flags set and every --key.
#pragma once

#include "cli/input/Layers.h"
#include "cli/request/RunSettings.h"
#include "minihost/Host.h"

namespace lw::cli {

/// Sets the host's resolution, the layer's `pixelAspect`, quality, threads and time step (-v says
/// how many threads), then the controls and keys of `settings`; positions given in % are of the
/// layer's full-resolution size. Layer controls are loaded through `layers`. Throws CliError naming
/// the flag.
void setUpRender(mh::Host& host, const RenderSettings& settings, Ratio pixelAspect, Layers& layers, double layerWidth,
                 double layerHeight);

} // namespace lw::cli
