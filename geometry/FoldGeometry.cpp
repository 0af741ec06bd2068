#include "geometry/FoldGeometry.h"

#include "controls/Controls.h"
#include "host/Units.h"

#include <cmath>
#include <numbers>

namespace lw {
namespace {

bool isCornerMode(int32_t mode) { return mode >= kTopLeftCorner && mode <= kBottomRightCorner; }

// Clamps the point onto the two edges that meet at the chosen corner; true when it lands on the corner.
bool clampToCorner(int32_t mode, double width, double height, Vec2& point, Vec2& corner)
{
    const bool right = mode == kTopRightCorner || mode == kBottomRightCorner;
    const bool bottom = mode == kBottomLeftCorner || mode == kBottomRightCorner;
    corner = {right ? width : 0.0, bottom ? height : 0.0};
    const bool atX = right ? point.x >= width : point.x <= 0.0;
    const bool atY = bottom ? point.y >= height : point.y <= 0.0;
    if (atX)
        point.x = corner.x;
    if (atY)
        point.y = corner.y;
    return atX && atY;
}

} // namespace

FoldGeometry deriveFold(const FoldControls& controls, const PixelScale& scale, int32_t inputWidth, int32_t inputHeight,
                        const UtilCallbacks& utils)
{
    FoldGeometry fold{};
    fold.foldPoint = {fixedToDouble(controls.positionX) * scale.unitsPerPixelX,
                      fixedToDouble(controls.positionY) * scale.unitsPerPixelY};
    // A negative radius (below the control's valid range, so only from a misbehaving host) would
    // blank a band of the flat sheet along the fold line; taken as 0, the page is creased flat.
    fold.radius = controls.radius < 0.0 ? 0.0 : controls.radius;
    fold.quarterWrap = fold.radius * (std::numbers::pi / 2);
    fold.halfWrap = fold.radius * std::numbers::pi;

    const double theta = controls.directionDegrees * kRadiansPerDegree;
    const double c = utils.cos(theta);
    const double s = utils.sin(theta);
    fold.foldTangent = {c, s};
    fold.foldNormal = {s, -c};
    fold.nothingFolded = false;
    if (!isCornerMode(controls.controlsMode))
        return fold;

    // In the corner modes the corner is turned over toward the point; "Fold Direction" plays no part.
    const double width = double(inputWidth) * scale.unitsPerPixelX;
    const double height = double(inputHeight) * scale.unitsPerPixelY;
    Vec2 corner{};
    fold.nothingFolded = clampToCorner(controls.controlsMode, width, height, fold.foldPoint, corner);
    if (fold.nothingFolded)
        return fold;

    const double d = fold.foldPoint.x - corner.x;
    const double e = fold.foldPoint.y - corner.y;
    const double f = utils.sqrt(e * e + d * d);
    fold.foldTangent = {-e / f, d / f};
    fold.foldNormal = {d / f, e / f};
    // Moving the fold line halfway past the wrap lands the turned corner on the point itself; closer
    // than the wrap, the corner stays on the curl and the line stays on the point.
    if (f >= fold.halfWrap) {
        const double k = (f - fold.halfWrap) * 0.5 / f;
        fold.foldPoint.x -= k * d;
        fold.foldPoint.y -= k * e;
    }
    return fold;
}

double lightTerm(const FoldGeometry& fold, double lightDegrees, const UtilCallbacks& utils)
{
    const double phi = lightDegrees * kRadiansPerDegree;
    const double l = utils.cos(phi) * fold.foldTangent.x + utils.sin(phi) * fold.foldTangent.y;
    return std::fabs(l) * l;
}

double edgeFactor(const PixelScale& scale)
{
    // 1.414, not the square root of two: the fade has always been this wide.
    return 1.0 / ((scale.unitsPerPixelY + scale.unitsPerPixelX) * 1.414 * 0.5);
}

} // namespace lw
