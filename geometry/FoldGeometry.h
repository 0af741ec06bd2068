// The fold model: the controls turned into the fold line, the curl and the light term, in layer units.
#pragma once

#include "geometry/PixelScale.h"
#include "host/HostInterface.h"

#include <cstdint>

namespace lw {

/// A point or direction in layer units (x to the right, y downward).
struct Vec2 {
    double x;
    double y;
};

/// The control values the fold is derived from, as read from the host.
struct FoldControls {
    int32_t controlsMode; ///< value of "Controls": 1 Classic UI, 2 the separator, 3 to 6 the corners
    Fixed positionX;      ///< "Fold Position", in the layer's pixels at the current resolution
    Fixed positionY;
    double directionDegrees; ///< "Fold Direction"
    double radius;           ///< "Fold Radius" in layer units: its Fixed value times 2^-16, exactly
};

/// The derived fold, in layer units.
struct FoldGeometry {
    Vec2 foldTangent; ///< unit vector along the fold line
    Vec2 foldNormal;  ///< unit normal toward the side that stays flat: (foldTangent.y, -foldTangent.x)
    Vec2 foldPoint;   ///< a point on the fold line
    double radius;
    double quarterWrap; ///< radius times pi/2
    double halfWrap;    ///< radius times pi: the length of sheet wound around the curl
    bool nothingFolded; ///< corner modes: the fold point sits on the corner, nothing is turned
};

/// Derives the fold from the controls; cos, sin and sqrt are the host's. Input size is in pixels.
/// When nothingFolded is set, foldPoint is the corner and the other fields are those of "Fold Direction".
FoldGeometry deriveFold(const FoldControls& controls, const PixelScale& scale, int32_t inputWidth, int32_t inputHeight,
                        const UtilCallbacks& utils);

/// The signed square of the cosine between "Light Direction" and the fold tangent.
double lightTerm(const FoldGeometry& fold, double lightDegrees, const UtilCallbacks& utils);

/// The factor that fades the alpha over the last output pixel of the curl's outer edge.
double edgeFactor(const PixelScale& scale);

} // namespace lw
