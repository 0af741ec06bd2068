#include "geometry/ForwardMapping.h"

#include <numbers>

namespace lw {

FoldMapping makeFoldMapping(const FoldGeometry& fold)
{
    return {{float(fold.foldNormal.x), float(fold.foldNormal.y)},
            {float(fold.foldPoint.x), float(fold.foldPoint.y)},
            float(fold.radius),
            float(fold.halfWrap)};
}

Vec2f mapForward(const FoldMapping& mapping, Vec2f point, const UtilCallbacks& utils)
{
    const float g =
        (point.y - mapping.foldPoint.y) * mapping.foldNormal.y + (point.x - mapping.foldPoint.x) * mapping.foldNormal.x;
    // Points on the fold line and on the flat side keep their place.
    if (!(g < 0.0f))
        return point;
    const float d = -g;
    float t;
    if (d < mapping.halfWrap) {
        // On the curl: resting at -R sin(d / R) from the fold line.
        const double lift = double(mapping.radius) * utils.sin(double(d) * std::numbers::pi / double(mapping.halfWrap));
        t = d - float(lift);
    } else {
        // Past the curl: flat again, back side up, at d - halfWrap on the flat side.
        t = (d - mapping.halfWrap) + d;
    }
    return {t * mapping.foldNormal.x + point.x, t * mapping.foldNormal.y + point.y};
}

} // namespace lw
