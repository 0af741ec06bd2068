#include "compose/Turn.h"

#include "controls/Controls.h"
#include "host/ParamValues.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lw::compose {

TurnPosition turnPosition(const TurnShape& shape, double progress)
{
    // The fold model works in layer units, which stretch x by the pixel aspect ratio.
    const double aspect = double(shape.pixelAspect.num) / double(shape.pixelAspect.den);
    const int32_t corner = shape.corner;
    const bool right = corner == kTopRightCorner || corner == kBottomRightCorner;
    const bool bottom = corner == kBottomLeftCorner || corner == kBottomRightCorner;
    const double kx = right ? shape.layerWidth : 0.0, ky = bottom ? shape.layerHeight : 0.0;
    const double ux = (shape.layerWidth - 2 * kx) * aspect, uy = shape.layerHeight - 2 * ky; // toward the opposite corner
    const double diagonal = std::hypot(ux, uy);
    const double dx = ux / diagonal, dy = uy / diagonal;

    // With the corner brought to a distance s along the diagonal the fold line lies (s + halfWrap) / 2
    // from the corner; past diagonal + radius (+ 1) the whole layer lies beyond the curl.
    const double radius = shape.radius;
    const double halfWrap = radius * 3.141592653589793;
    double s = 2.0 * (diagonal + radius + 1.0) - halfWrap;
    if (s < halfWrap) // a short corner-to-point distance leaves the fold point on the point itself
        s = diagonal + radius + 1.0;

    // A unit outside the corner clamps onto it: nothing is folded, at any resolution.
    const TurnPosition from{kx - dx / aspect, ky - dy};
    const TurnPosition to{kx + s * dx / aspect, ky + s * dy};
    // The host's linear keyframe interpolation to the letter, ends included, so that a turn keyed over
    // frames lands on the same positions.
    if (!(progress > 0.0)) // NaN too
        return from;
    if (progress >= 1.0)
        return to;
    return {from.x + (to.x - from.x) * progress, from.y + (to.y - from.y) * progress};
}

double turnProgress(int64_t first, int64_t last, int64_t frame)
{
    return (double(frame) - double(first)) / (double(last) - double(first));
}

double deliveredRadius(mh::Host& host)
{
    InData& in = host.prepare();
    return readFixedSlider(&in, kFoldRadius, in.currentTime, in.timeStep, in.timeScale);
}

double largestRadius(mh::Host& host, int32_t firstTime, int32_t lastTime)
{
    // The radius is linear between its keys and held beyond them, so over the times it is largest
    // at the first or last time or at a key between them: a long range is not walked.
    std::vector<int32_t> peaks = {firstTime, lastTime};
    for (const int32_t t : host.controls.keyTimes(kFoldRadius))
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
    host.controls.setPopup(kControls, shape.corner);
    const TurnPosition p = turnPosition(shape, progress);
    host.controls.setPoint(kFoldPosition, p.x, p.y);
}

} // namespace lw::compose
