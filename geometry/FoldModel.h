// The fold model as a renderer outside the effect sees it: the controls' values at a time in, the
// fold, the light on the curl, the edge fade and the output's extent out, computed by the effect's
// own geometry with the standard library's math. Only the standard library here: a renderer that
// includes this sees none of the effect's other headers.
#pragma once

#include <cstdint>

namespace lw::fold {

/// The values of "Controls" a renderer names.
enum class FoldMode : int32_t { classicUi = 1, topLeft = 3, topRight = 4, bottomLeft = 5, bottomRight = 6 };
/// The values of "Render".
enum class RenderMode : int32_t { frontAndBack = 1, backOnly = 2, frontOnly = 3 };

/// The controls as the host delivers them at a time: 16.16 values taken as doubles, exactly.
struct Controls {
    int32_t mode = int32_t(FoldMode::bottomRight); ///< "Controls"
    double positionX = 0;                          ///< "Fold Position", in layer pixels at the render's resolution
    double positionY = 0;
    double directionDegrees = 0; ///< "Fold Direction"
    double radius = 50;          ///< "Fold Radius"
    double lightDegrees = -60;   ///< "Light Direction"
    int32_t renderMode = int32_t(RenderMode::frontAndBack);
    double backOpacity = 85; ///< "Back Opacity", in percent
};

/// The host's downsampling and pixel aspect, as ratios.
struct Ratio {
    int32_t num = 1;
    uint32_t den = 1;
};
struct Resolution {
    Ratio downsampleX;
    Ratio downsampleY;
    Ratio pixelAspect;
};

/// A rectangle of layer pixels at the render's resolution.
struct Region {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// What the frame draws, once the controls are read.
enum class Drawing {
    nothing,  ///< a transparent frame: the back alone at no opacity, or of a sheet that is not turned
    flat,     ///< the layer as it is: nothing is turned
    twoSided, ///< "Front & Back Page" (and any value of "Render" outside its choices)
    backOnly,
    frontOnly,
};

/// Everything a per-pixel kernel needs, in layer units unless said otherwise.
struct Frame {
    Drawing drawing = Drawing::flat;
    double foldNormalX = 0, foldNormalY = 0; ///< unit normal toward the side that stays flat
    double foldPointX = 0, foldPointY = 0;
    double radius = 0;
    double invRadius = 0;
    double quarterWrap = 0;
    double halfWrap = 0;
    double lightTerm = 0;   ///< signed square of the cosine between the light and the fold line
    double edgeFactor = 0;  ///< (g + radius) times this fades the curl's outer edge
    double backOpacity = 0; ///< 0 to 1
    double unitsPerPixelX = 1, unitsPerPixelY = 1;
    double pixelsPerUnitX = 1, pixelsPerUnitY = 1;
    Region extent; ///< the output frame setup asks for (the layer's own place when nothing is turned)
};

/// The frame for a layer of layerWidth × layerHeight pixels at the render's resolution.
Frame frameOf(const Controls& controls, int32_t layerWidth, int32_t layerHeight, const Resolution& resolution = {});

} // namespace lw::fold
