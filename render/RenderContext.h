// The record the render driver fills once per render and every kernel call only reads.
#pragma once

#include "geometry/FoldGeometry.h"
#include "host/HostInterface.h"

#include <cstdint>
#include <vector>

namespace lw {

/// What every pixel of one output column (or row) shares: its layer-unit coordinate and its term of
/// the fold distance, g = column term + row term.
struct AxisTerm {
    double position; ///< px (or py)
    double fold;     ///< (px - foldPoint.x) * foldNormal.x (or the same in y)
};

/// Signed 32-bit sum that wraps instead of overflowing, as the host's integer arithmetic would.
inline int32_t addWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

/// The terms of layer pixel index `layerIndex`, with the context's values for that axis.
inline AxisTerm axisTerm(int32_t layerIndex, double unitsPerPixel, double foldPoint, double foldNormal)
{
    const double position = layerIndex * unitsPerPixel;
    return AxisTerm{position, (position - foldPoint) * foldNormal};
}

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
    /// The terms of output columns 0 to columnCount - 1 and rows 0 to rowCount - 1, computed once
    /// before the iteration; a pixel beyond them (or with none) computes its own, the same way.
    const AxisTerm* columns;
    const AxisTerm* rows;
    int32_t columnCount;
    int32_t rowCount;
};

/// Sets the context's fold (where the sheet folds, how it bends, how the light falls on it) and the
/// layer's scale from the fold the controls derive: the render driver fills its context so, and the
/// benchmarks theirs. The rest (colours, sources, samplers, origin) is the caller's.
template <class Pixel>
void setFold(RenderContext<Pixel>& c, const FoldGeometry& fold, const PixelScale& scale, double lightDegrees,
             const UtilCallbacks& utils)
{
    c.foldTangent = fold.foldTangent;
    c.foldNormal = fold.foldNormal;
    c.foldPoint = fold.foldPoint;
    c.radius = fold.radius;
    c.invRadius = 1.0 / fold.radius;
    c.quarterWrap = fold.quarterWrap;
    c.halfWrap = fold.halfWrap;
    c.lightTerm = lightTerm(fold, lightDegrees, utils);
    c.unitsPerPixelX = scale.unitsPerPixelX;
    c.unitsPerPixelY = scale.unitsPerPixelY;
    c.pixelsPerUnitFixedX = scale.pixelsPerUnitFixedX;
    c.pixelsPerUnitFixedY = scale.pixelsPerUnitFixedY;
    c.edgeFactor = edgeFactor(scale);
}

/// Fills `columns` and `rows` for an output world of width × height and points the context at them;
/// the vectors must outlive the context's use.
template <class Pixel>
void precomputeAxes(RenderContext<Pixel>& c, int32_t width, int32_t height, std::vector<AxisTerm>& columns,
                    std::vector<AxisTerm>& rows)
{
    columns.resize(std::size_t(width > 0 ? width : 0));
    rows.resize(std::size_t(height > 0 ? height : 0));
    for (std::size_t x = 0; x < columns.size(); ++x)
        columns[x] =
            axisTerm(addWrapping(int32_t(x), c.originOffsetX), c.unitsPerPixelX, c.foldPoint.x, c.foldNormal.x);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = axisTerm(addWrapping(int32_t(y), c.originOffsetY), c.unitsPerPixelY, c.foldPoint.y, c.foldNormal.y);
    c.columns = columns.data();
    c.rows = rows.data();
    c.columnCount = int32_t(columns.size());
    c.rowCount = int32_t(rows.size());
}

} // namespace lw
