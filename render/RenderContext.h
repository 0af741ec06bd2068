// The record the render driver fills once per render and every kernel call only reads.
#pragma once

#include "geometry/FoldGeometry.h"
#include "host/HostInterface.h"

#include <cstdint>

namespace lw {

/// Everything a page kernel needs, precomputed so that a pixel costs no division and no host lookup.
template <class Pixel> struct RenderContext {
    Pixel paperColor;   ///< "Paper Color" at the render depth, alpha forced to white
    bool usePaperColor; ///< no "Back Page" layer: the back shows paperColor shaped by the sample's alpha
    double backOpacity; ///< "Back Opacity" times 0.01
    Vec2 foldTangent;
    Vec2 foldNormal;
    Vec2 foldPoint;
    int32_t originOffsetX; ///< negated output origin: output pixel index to input pixel index
    int32_t originOffsetY;
    double lightTerm;
    double radius;
    double invRadius;
    double quarterWrap;
    double halfWrap;
    bool backPageOnly; ///< OneSidedKernel only: "Back Page" when set, "Front Page" otherwise
    double unitsPerPixelX;
    double unitsPerPixelY;
    double pixelsPerUnitFixedX;
    double pixelsPerUnitFixedY;
    double edgeFactor;
    void* effectRef;
    SampleParams frontSampling; ///< source: the input layer's world, which the kernels also read directly
    SampleParams backSampling;  ///< source: the scratch copy of "Back Page", or the input layer's world
    const InData* inData;       ///< utility callbacks, effect reference and quality
    /// "PF SamplingFloat Suite" as acquired by the driver; only the float kernels use it, null otherwise.
    const SamplingFloatSuite1* floatSampling;
};

} // namespace lw
