#include "geometry/FoldModel.h"

#include "controls/Controls.h"
#include "geometry/FoldGeometry.h"
#include "geometry/FrameSetup.h"
#include "geometry/PixelScale.h"
#include "host/Units.h"

#include <algorithm>
#include <cmath>

namespace lw::fold {
namespace {

static_assert(int32_t(FoldMode::classicUi) == kClassicUi && int32_t(FoldMode::topLeft) == kTopLeftCorner &&
              int32_t(FoldMode::topRight) == kTopRightCorner && int32_t(FoldMode::bottomLeft) == kBottomLeftCorner &&
              int32_t(FoldMode::bottomRight) == kBottomRightCorner);
static_assert(int32_t(RenderMode::frontAndBack) == kFrontAndBackPage &&
              int32_t(RenderMode::backOnly) == kBackPageOnly && int32_t(RenderMode::frontOnly) == kFrontPageOnly);

// The callbacks the geometry calls, as the standard library gives them; the effect keeps the host's.
double stdCos(double x) { return std::cos(x); }
double stdSin(double x) { return std::sin(x); }
double stdSqrt(double x) { return std::sqrt(x); }

UtilCallbacks standardMath()
{
    UtilCallbacks u{};
    u.cos = &stdCos;
    u.sin = &stdSin;
    u.sqrt = &stdSqrt;
    return u;
}

// The 16.16 value a double control stands for.
Fixed fixedOf(double v) { return Fixed(std::clamp(std::round(v * kFixedOne), -2147483648.0, 2147483647.0)); }

InData resolutionData(const Resolution& r)
{
    InData in{};
    in.downsampleX = {r.downsampleX.num, r.downsampleX.den};
    in.downsampleY = {r.downsampleY.num, r.downsampleY.den};
    in.pixelAspect = {r.pixelAspect.num, r.pixelAspect.den};
    return in;
}

bool usableScale(const PixelScale& s)
{
    for (const double f : {s.pixelsPerUnitX, s.pixelsPerUnitY, s.unitsPerPixelX, s.unitsPerPixelY})
        if (!std::isfinite(f) || !(f > 0.0))
            return false;
    return true;
}

} // namespace

Frame frameOf(const Controls& c, int32_t layerWidth, int32_t layerHeight, const Resolution& resolution)
{
    const UtilCallbacks math = standardMath();
    const PixelScale scale = makePixelScale(resolutionData(resolution));
    Frame f;
    f.extent = {0, 0, layerWidth, layerHeight};
    f.unitsPerPixelX = scale.unitsPerPixelX;
    f.unitsPerPixelY = scale.unitsPerPixelY;
    f.pixelsPerUnitX = scale.pixelsPerUnitX;
    f.pixelsPerUnitY = scale.pixelsPerUnitY;
    // As the render reads them: opacity past 100 held at 1, and at 0 only the front is drawn.
    f.backOpacity = std::min(c.backOpacity * 0.01, 1.0);
    const bool backOnly = c.renderMode == kBackPageOnly;
    if (f.backOpacity <= 0 && backOnly) {
        f.drawing = Drawing::nothing;
        f.extent = {};
        return f;
    }

    const FoldControls controls{c.mode, fixedOf(c.positionX), fixedOf(c.positionY), c.directionDegrees, c.radius};
    const FoldGeometry fold = deriveFold(controls, scale, layerWidth, layerHeight, math);
    if (fold.nothingFolded || !usableScale(scale)) {
        f.drawing = backOnly ? Drawing::nothing : Drawing::flat;
        return f;
    }
    f.foldNormalX = fold.foldNormal.x;
    f.foldNormalY = fold.foldNormal.y;
    f.foldPointX = fold.foldPoint.x;
    f.foldPointY = fold.foldPoint.y;
    f.radius = fold.radius;
    f.invRadius = 1.0 / fold.radius;
    f.quarterWrap = fold.quarterWrap;
    f.halfWrap = fold.halfWrap;
    f.lightTerm = lightTerm(fold, c.lightDegrees, math);
    f.edgeFactor = edgeFactor(scale);
    f.drawing = f.backOpacity <= 0 || c.renderMode == kFrontPageOnly ? Drawing::frontOnly
                : backOnly                                           ? Drawing::backOnly
                                                                     : Drawing::twoSided;
    if (const std::optional<LayerBox> box = foldedExtent(controls, scale, layerWidth, layerHeight, math)) {
        const auto size = [](int64_t low, int64_t high) {
            return int32_t(std::clamp<int64_t>(high - low, 0, kMaxOutputSize));
        };
        f.extent = {box->left, box->top, size(box->left, box->right), size(box->top, box->bottom)};
    }
    return f;
}

} // namespace lw::fold
