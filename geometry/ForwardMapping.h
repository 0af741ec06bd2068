// Where a point of the layer comes to rest once the sheet is turned, in single precision as frame
// setup maps the layer's outline.
#pragma once

#include "geometry/FoldGeometry.h"
#include "host/HostInterface.h"

namespace lw {

/// A layer-unit point in single precision.
struct Vec2f {
    float x;
    float y;
};

/// Single-precision copies of the fold quantities the mapping needs.
struct FoldMapping {
    Vec2f foldNormal;
    Vec2f foldPoint;
    float radius;
    float halfWrap;
};

/// The single-precision copy of a derived fold.
FoldMapping makeFoldMapping(const FoldGeometry& fold);

/// Maps the layer point `point` through the fold; the curl's sine is the host's, taken in double.
Vec2f mapForward(const FoldMapping& mapping, Vec2f point, const UtilCallbacks& utils);

} // namespace lw
