// Author: Leafwright
// License: MIT
//
// Leafwright's page turn as a gl-transitions transition: the outgoing picture (from) turns away
// from a corner like a page, rolled over a cylinder, back side up, and uncovers the incoming one
// (to). The per-pixel kernel is the one Leafwright's renderers run; what a transition file cannot
// hold of the effect:
// - The frame is clipped to the picture: a curl that the effect would draw beyond the layer's
//   edges is cut at them, as Leafwright's own transitions cut it.
// - The fold is computed from progress here, in single precision, for a corner turn only (the
//   free fold, keyed by its line's direction, is not offered); the effect computes it in double
//   precision, so between the ends a value may differ by a unit or two. At progress 1 the frame
//   is to, exactly; at 0 it is from (exactly where from is opaque), but with renderMode 1, the
//   back alone, which shows nothing of from until it turns: there the frame is to from the start.
// - The kernel works on the pictures' pixel grid, and the contract gives only their ratio:
//   `lines` is their height in pixels (the width is lines * ratio); another height still turns,
//   resampled through getFromColor and getToColor.
// - It needs GLSL ES 3.00 (WebGL2) or GLSL 3.30 and highp integers: a runner that compiles
//   transitions as GLSL ES 1.00 (WebGL1) cannot run it.
// - Pictures are taken as straight alpha, 8 bits a channel; uv (0, 0) is the bottom left.

uniform int corner;           // = 3
uniform float radius;         // = 0.08
uniform float lightDirection; // = 0.0
uniform int renderMode;       // = 0
uniform float backOpacity;    // = 0.85
uniform vec3 paperColor;      // = vec3(0.7686, 0.7686, 0.7059)
uniform int backPage;         // = 0
uniform float lines;          // = 1080.0
uniform bool highQuality;     // = true
// corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right. radius: the curl's, as a fraction
// of the height. lightDirection: where the light comes from, in degrees. renderMode: 0 front and
// back of the page, 1 the back only, 2 the front only. backOpacity: of the back, 0 to 1. backPage:
// what the back shows, 0 the outgoing picture, 1 the incoming one, 2 the paper colour. highQuality:
// the curl's samples take a box as wide as the sheet is stretched.

// The frame, under the names the kernel reads, set from progress by setFrame.
ivec2 uLayerSize;
int uDrawing;
bool uPaper;
vec3 uPaperColor;
vec2 uFoldNormal;
vec2 uFoldPoint;
float uRadius;
float uInvRadius;
float uQuarterWrap;
float uHalfWrap;
float uLightTerm;
float uEdgeFactor;
vec2 uUnitsPerPixel;
vec2 uPixelsPerUnit;
bool uHighQuality;

vec4 eightBit(vec4 v) { return floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

// Pixel p of the picture (rows from the top) at its centre.
vec2 uvOf(ivec2 p) { return vec2((float(p.x) + 0.5) / float(uLayerSize.x), 1.0 - (float(p.y) + 0.5) / float(uLayerSize.y)); }

vec4 layerTexel(bool back, ivec2 p)
{
    return eightBit(back && backPage == 1 ? getToColor(uvOf(p)) : getFromColor(uvOf(p)));
}

float opacityOf(float a) { return floor(a * clamp(backOpacity, 0.0, 1.0)); }

#include "PageTurnCore.glsl"

// The corner's fold at progress: its point on the diagonal, a unit outside the corner at 0 (nothing
// folded) and past the opposite corner by the curl and a pixel at 1; the fold line through it, or
// halfway past the wrap, as the effect's corner modes place it.
void setFrame()
{
    vec2 size = vec2(uLayerSize);
    uUnitsPerPixel = vec2(1.0);
    uPixelsPerUnit = vec2(1.0);
    uHighQuality = highQuality;
    uPaper = backPage == 2;
    uPaperColor = floor(clamp(paperColor, 0.0, 1.0) * 255.0 + 0.5);
    uEdgeFactor = 1.0 / 1.414;
    // The radius as the host delivers it: in its range, to 16.16.
    float r = floor(clamp(radius * size.y, 4.0, 1000.0) * 65536.0 + 0.5) / 65536.0;
    uRadius = r;
    uInvRadius = 1.0 / r;
    uQuarterWrap = r * 1.5707963267948966;
    uHalfWrap = r * 3.141592653589793;

    bool right = corner == 1 || corner == 3;
    bool bottom = corner >= 2;
    vec2 k = vec2(right ? size.x : 0.0, bottom ? size.y : 0.0);
    vec2 u = size - 2.0 * k;
    float diagonal = length(u);
    vec2 toward = u / diagonal;
    float s = 2.0 * (diagonal + r + 1.0) - uHalfWrap;
    if (s < uHalfWrap)
        s = diagonal + r + 1.0;
    vec2 from = k - toward;
    vec2 to = k + s * toward;
    vec2 point = progress > 0.0 ? (progress >= 1.0 ? to : from + (to - from) * progress) : from;

    float opacity = min(backOpacity, 1.0);
    bool backOnly = renderMode == 1;
    if (opacity <= 0.0 && backOnly) {
        uDrawing = 0;
        return;
    }
    // Onto the corner's two edges; on the corner itself nothing is folded.
    bool atX = right ? point.x >= size.x : point.x <= 0.0;
    bool atY = bottom ? point.y >= size.y : point.y <= 0.0;
    if (atX)
        point.x = k.x;
    if (atY)
        point.y = k.y;
    if (atX && atY) {
        uDrawing = backOnly ? 0 : 1;
        return;
    }
    vec2 d = point - k;
    float f = length(d);
    uFoldNormal = d / f;
    vec2 tangent = vec2(-d.y, d.x) / f;
    if (f >= uHalfWrap)
        point -= ((f - uHalfWrap) * 0.5 / f) * d;
    uFoldPoint = point;
    float phi = radians(lightDirection);
    float l = cos(phi) * tangent.x + sin(phi) * tangent.y;
    uLightTerm = abs(l) * l;
    uDrawing = opacity <= 0.0 || renderMode == 2 ? 4 : backOnly ? 3 : 2;
}

vec4 transition(vec2 uv)
{
    uLayerSize = ivec2(int(floor(lines * ratio + 0.5)), int(lines));
    setFrame();
    ivec2 layer = ivec2(floor(uv.x * float(uLayerSize.x)), floor((1.0 - uv.y) * float(uLayerSize.y)));
    layer = clamp(layer, ivec2(0), uLayerSize - 1);
    return overIncoming(turnedPixel(layer), eightBit(getToColor(uv))) / 255.0;
}
