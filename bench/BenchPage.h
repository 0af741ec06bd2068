// The page the benchmarks turn: opaque paper with text-like lines and a framed figure, drawn in code
// so that a run needs no image and gives the samplers varied, realistic content.
#pragma once

#include "host/HostInterface.h"
#include "minihost/Worlds.h"

#include <cstdint>

namespace lw::bench {

/// A page of `width` × `height` in `format`; the same picture at every depth.
mh::OwnedWorld benchPage(int32_t width, int32_t height, PixelFormat format);

} // namespace lw::bench
