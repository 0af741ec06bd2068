// Conversion between output pixels and layer units, from the host's downsampling and pixel aspect.
#pragma once

#include "host/HostInterface.h"

namespace lw {

/// Factors between output pixels of the current render and layer units (full resolution, square pixels).
struct PixelScale {
    double pixelsPerUnitX;
    double pixelsPerUnitY;
    double unitsPerPixelX;
    double unitsPerPixelY;
    double pixelsPerUnitFixedX; ///< turns a layer-unit x into a Fixed pixel coordinate
    double pixelsPerUnitFixedY;
};

/// The scale of InData's downsample factors and pixel aspect ratio.
PixelScale makePixelScale(const InData& inData);

} // namespace lw
