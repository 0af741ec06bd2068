#version 300 es
// The native renderer's fragment shader: the frame as uniforms from the effect's own fold model,
// the page, its back and (for a transition) the incoming picture as 8-bit textures.
precision highp float;
precision highp int;

uniform sampler2D uFront;    // the page, straight alpha, 8 bits a channel
uniform sampler2D uBack;     // the back page's picture, of the page's size (or the page itself)
uniform sampler2D uIncoming; // a transition's incoming picture, of the page's size
uniform bool uOverIncoming;  // the turn laid over uIncoming, as a transition shows it
uniform ivec2 uLayerSize;
uniform ivec2 uOrigin; // the layer pixel under output pixel (0, 0)
uniform int uDrawing;
uniform bool uPaper; // no back picture: the paper colour, shaped by the page's alpha
uniform vec3 uPaperColor;
uniform uvec4 uOpacity[16]; // each alpha times the back opacity, truncated: four bytes to a word
uniform vec2 uFoldNormal;
uniform vec2 uFoldPoint;
uniform float uRadius;
uniform float uInvRadius;
uniform float uQuarterWrap;
uniform float uHalfWrap;
uniform float uLightTerm;
uniform float uEdgeFactor;
uniform vec2 uUnitsPerPixel;
uniform vec2 uPixelsPerUnit;
uniform bool uHighQuality; // the curl's samples take a box as wide as the sheet is stretched

out vec4 fragColor;

// A pixel as 8-bit channels (red, green, blue, alpha) held in floats: every value exact.
vec4 eightBit(vec4 v) { return floor(v * 255.0 + 0.5); }

vec4 layerTexel(bool back, ivec2 p) { return eightBit(back ? texelFetch(uBack, p, 0) : texelFetch(uFront, p, 0)); }

float opacityOf(float a)
{
    int i = int(a);
    uint word = uOpacity[i >> 4][(i >> 2) & 3];
    return float((word >> uint((i & 3) * 8)) & 255u);
}

#include "PageTurnCore.glsl"

void main()
{
    ivec2 layer = ivec2(gl_FragCoord.xy) + uOrigin;
    vec4 c = turnedPixel(layer);
    if (uOverIncoming)
        c = overIncoming(c, eightBit(texelFetch(uIncoming, layer, 0)));
    fragColor = c / 255.0;
}
