#include "cli/Turn.h"

#include "cli/Options.h"
#include "controls/Controls.h"
#include "host/ParamValues.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lw::cli {

void keyTurn(mh::Host& host, int32_t corner, const FrameRange& frames, double layerWidth, double layerHeight,
             Ratio pixelAspect)
{
    host.controls.setPopup(kControls, corner);

    // The radius is linear between its keys and held beyond them, so over the frames it is largest
    // at the first or last frame or at a key between them: a long range is not walked.
    std::vector<int> peaks = {frames.first, frames.last};
    for (const int32_t t : host.controls.keyTimes(kFoldRadius))
        if (t % kFrameTimeStep == 0 && frames.contains(t / kFrameTimeStep))
            peaks.push_back(t / kFrameTimeStep);
    double radius = 0;
    const int32_t savedTime = host.settings.time;
    for (const int f : peaks) {
        host.settings.time = frameTime(f);
        InData& in = host.prepare();
        radius = std::max(radius, readFixedSlider(&in, kFoldRadius, in.currentTime, in.timeStep, in.timeScale));
    }
    host.settings.time = savedTime;

    // The fold model works in layer units, which stretch x by the pixel aspect ratio.
    const double aspect = double(pixelAspect.num) / double(pixelAspect.den);
    const bool right = corner == kTopRightCorner || corner == kBottomRightCorner;
    const bool bottom = corner == kBottomLeftCorner || corner == kBottomRightCorner;
    const double kx = right ? layerWidth : 0.0, ky = bottom ? layerHeight : 0.0;
    const double ux = (layerWidth - 2 * kx) * aspect, uy = layerHeight - 2 * ky; // toward the opposite corner
    const double diagonal = std::hypot(ux, uy);
    const double dx = ux / diagonal, dy = uy / diagonal;

    // With the corner brought to a distance s along the diagonal the fold line lies (s + halfWrap) / 2
    // from the corner; past diagonal + radius (+ 1) the whole layer lies beyond the curl.
    const double halfWrap = radius * 3.141592653589793;
    double s = 2.0 * (diagonal + radius + 1.0) - halfWrap;
    if (s < halfWrap) // a short corner-to-point distance leaves the fold point on the point itself
        s = diagonal + radius + 1.0;

    // A unit outside the corner clamps onto it: nothing is folded, at any resolution.
    host.controls.setPointKey(kFoldPosition, frameTime(frames.first), kx - dx / aspect, ky - dy);
    host.controls.setPointKey(kFoldPosition, frameTime(frames.last), kx + s * dx / aspect, ky + s * dy);
}

} // namespace lw::cli
