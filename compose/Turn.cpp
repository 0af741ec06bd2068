#include "compose/Turn.h"

#include "entry/ControlNames.h"
#include "host/Units.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

namespace lw::compose {
namespace {

// The host's linear keyframe interpolation to the letter, ends included, so that a turn keyed over
// frames lands on the same positions. Below 0 (or NaN) as at 0, above 1 as at 1.
TurnPosition between(TurnPosition from, TurnPosition to, double progress)
{
    if (!(progress > 0.0))
        return from;
    if (progress >= 1.0)
        return to;
    return {from.x + (to.x - from.x) * progress, from.y + (to.y - from.y) * progress};
}

double aspectOf(const TurnShape& shape) { return double(shape.pixelAspect.num) / double(shape.pixelAspect.den); }

} // namespace

// The corners' choices of "Controls" follow Classic UI and the separator, in the order of Corner.
constexpr const char* kCornerLabels[] = {identity::kControlsLabels[2], identity::kControlsLabels[3],
                                         identity::kControlsLabels[4], identity::kControlsLabels[5]};

const char* cornerLabel(Corner corner) { return kCornerLabels[std::size_t(corner)]; }

std::optional<Corner> cornerLabelled(std::string_view label)
{
    for (std::size_t i = 0; i < std::size(kCornerLabels); ++i)
        if (label == kCornerLabels[i])
            return Corner(i);
    return std::nullopt;
}

TurnControls::TurnControls(const mh::ControlStore& store)
    : mode(store.indexOf(identity::kControlsName, kParamPopup)),
      position(store.indexOf(identity::kFoldPositionName, kParamPoint)),
      direction(store.indexOf(identity::kFoldDirectionName, kParamAngle)),
      radius(store.indexOf(identity::kFoldRadiusName, kParamFixedSlider)),
      freeFold(store.choiceOf(mode, identity::kControlsLabels[0]))
{
    for (std::size_t i = 0; i < cornerChoices.size(); ++i)
        cornerChoices[i] = store.choiceOf(mode, cornerLabel(Corner(i)));
}

std::optional<Corner> TurnControls::cornerOf(int32_t choice) const
{
    for (std::size_t i = 0; i < cornerChoices.size(); ++i)
        if (cornerChoices[i] == choice)
            return Corner(i);
    return std::nullopt;
}

TurnPosition turnPosition(const TurnShape& shape, double progress)
{
    // The fold model works in layer units, which stretch x by the pixel aspect ratio.
    const double aspect = aspectOf(shape);
    const Corner corner = shape.corner;
    const bool right = corner == Corner::topRight || corner == Corner::bottomRight;
    const bool bottom = corner == Corner::bottomLeft || corner == Corner::bottomRight;
    const double kx = right ? shape.layerWidth : 0.0, ky = bottom ? shape.layerHeight : 0.0;
    const double ux = (shape.layerWidth - 2 * kx) * aspect, uy = shape.layerHeight - 2 * ky; // toward the opposite corner
    const double diagonal = std::hypot(ux, uy);
    const double dx = ux / diagonal, dy = uy / diagonal;

    // With the corner brought to a distance s along the diagonal the fold line lies (s + halfWrap) / 2
    // from the corner; past diagonal + radius (+ 1) the whole layer lies beyond the curl.
    const double radius = shape.radius;
    const double halfWrap = radius * std::numbers::pi;
    double s = 2.0 * (diagonal + radius + 1.0) - halfWrap;
    if (s < halfWrap) // a short corner-to-point distance leaves the fold point on the point itself
        s = diagonal + radius + 1.0;

    // A unit outside the corner clamps onto it: nothing is folded, at any resolution.
    const TurnPosition from{kx - dx / aspect, ky - dy};
    const TurnPosition to{kx + s * dx / aspect, ky + s * dy};
    return between(from, to, progress);
}

TurnPosition freeTurnPosition(const TurnShape& shape, double foldDegrees, double progress)
{
    // The free fold's line runs through the fold point itself, and the side away from the normal
    // (the effect's, toward the side that stays flat) is folded; all in layer units.
    const double aspect = aspectOf(shape);
    const double theta = foldDegrees * kRadiansPerDegree;
    const double nx = std::sin(theta), ny = -std::cos(theta);
    const double width = shape.layerWidth * aspect, height = shape.layerHeight;
    // How far the corners reach from the centre along the normal.
    const double reach = (std::fabs(nx) * width + std::fabs(ny) * height) * 0.5;

    // At the start the corners are a pixel on the flat side: a back sample of any pixel lies more
    // than the sampler's reach off the layer. At the end they are beyond the curl, whose shadow on
    // the layer reaches the radius past the line, by a unit; a sheet turned past the curl lies on
    // the flat side, off the layer. The margins also cover the controls' rounding of the direction
    // and the point.
    const double pixel = std::max(aspect, 1.0);
    const double radius = std::max(shape.radius, 0.0);
    const double first = -(reach + pixel), last = reach + radius + 1.0;
    const auto at = [&](double offset) {
        return TurnPosition{(width * 0.5 + offset * nx) / aspect, height * 0.5 + offset * ny};
    };
    return between(at(first), at(last), progress);
}

double turnProgress(int64_t first, int64_t last, int64_t frame)
{
    return (double(frame) - double(first)) / (double(last) - double(first));
}

double deliveredRadius(mh::Host& host)
{
    const InData& in = host.prepare();
    const int radius = TurnControls(host.controls).radius;
    return fixedToDouble(host.controls.valueAt(radius, in.currentTime, in).value.slider.value);
}

double largestRadius(mh::Host& host, int32_t firstTime, int32_t lastTime)
{
    // The radius is linear between its keys and held beyond them, so over the times it is largest
    // at the first or last time or at a key between them: a long range is not walked.
    std::vector<int32_t> peaks = {firstTime, lastTime};
    for (const int32_t t : host.controls.keyTimes(TurnControls(host.controls).radius))
        if (t > firstTime && t < lastTime)
            peaks.push_back(t);
    double radius = 0;
    const int32_t savedTime = host.settings.time;
    for (const int32_t t : peaks) {
        host.settings.time = t;
        radius = std::max(radius, deliveredRadius(host));
    }
    host.settings.time = savedTime;
    return radius;
}

void setTurn(mh::Host& host, const TurnShape& shape, double progress)
{
    const TurnControls controls(host.controls);
    host.controls.setPopup(controls.mode, controls.cornerChoices[std::size_t(shape.corner)]);
    const TurnPosition p = turnPosition(shape, progress);
    host.controls.setPoint(controls.position, p.x, p.y);
}

void setFreeTurn(mh::Host& host, const TurnShape& shape, double foldDegrees, double progress)
{
    const TurnControls controls(host.controls);
    host.controls.setPopup(controls.mode, controls.freeFold);
    host.controls.setAngle(controls.direction, foldDegrees);
    const TurnPosition p = freeTurnPosition(shape, foldDegrees, progress);
    host.controls.setPoint(controls.position, p.x, p.y);
}

} // namespace lw::compose
