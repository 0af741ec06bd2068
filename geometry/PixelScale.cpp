#include "geometry/PixelScale.h"

#include "host/Units.h"

namespace lw {

PixelScale makePixelScale(const InData& inData)
{
    // Denominators are unsigned in the host's records and stay so on conversion. The horizontal
    // factor is evaluated left to right: inverse aspect, times numerator, over denominator.
    const double inverseAspect = double(inData.pixelAspect.den) / double(inData.pixelAspect.num);
    PixelScale scale{};
    scale.pixelsPerUnitX = inverseAspect * double(inData.downsampleX.num) / double(inData.downsampleX.den);
    scale.pixelsPerUnitY = double(inData.downsampleY.num) / double(inData.downsampleY.den);
    scale.unitsPerPixelX = 1.0 / scale.pixelsPerUnitX;
    scale.unitsPerPixelY = 1.0 / scale.pixelsPerUnitY;
    scale.pixelsPerUnitFixedX = scale.pixelsPerUnitX * kFixedOne;
    scale.pixelsPerUnitFixedY = scale.pixelsPerUnitY * kFixedOne;
    return scale;
}

} // namespace lw
