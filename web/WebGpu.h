// The module's frames drawn on WebGL2 by the GPU renderer's kernel: the controls read and delivered
// by the module's own host as the CPU path reads them, the frame's uniforms computed from them by the
// fold model, the pictures as textures. Throws gpu::Error where the GPU cannot draw a frame (no WebGL2
// context, a lost one, a picture larger than it allows); the caller then draws it on the CPU.
#pragma once

#include "geometry/FoldModel.h"
#include "web/WebRender.h"

namespace lw::web {

/// What `render` gives, drawn on the GPU; `drawn`, when given, gets the fold model's frame it drew.
Frame renderOnGpu(const Rgba& image, const Request& request, const std::optional<Backdrop>& under,
                  fold::Frame* drawn = nullptr);

/// What `turn` gives, drawn on the GPU; `drawn` as renderOnGpu gives it.
Rgba turnOnGpu(const Rgba& from, const std::optional<Backdrop>& to, double progress, const Request& request,
               fold::Frame* drawn = nullptr);

} // namespace lw::web
