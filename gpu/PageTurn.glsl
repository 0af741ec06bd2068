#version 300 es
// The page turn's per-pixel kernel: where an output pixel lies against the fold, which points of the
// sheet come to rest over it, how they are sampled, shaded and laid over each other. The uniforms
// come from the effect's own fold model; the arithmetic follows the effect's 8-bit path (samples
// rounded to 8 bits, integer compositing), so frames agree with it to a unit or two.
precision highp float;
precision highp int;

uniform sampler2D uFront; // the page, straight alpha, 8 bits a channel
uniform sampler2D uBack;  // the back page's picture, of the page's size (or the page itself)
uniform ivec2 uLayerSize;
uniform ivec2 uOrigin; // the layer pixel under output pixel (0, 0)
uniform int uDrawing;  // 1 the layer as it is, 2 both sides, 3 the back alone, 4 the front alone
uniform bool uPaper;   // no back picture: the paper colour, shaped by the page's alpha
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

const int kOne = 65536; // a pixel in 16.16
const int kHalf = 32768;

// A pixel as 8-bit channels (red, green, blue, alpha) held in floats: every value exact.
vec4 texel(sampler2D s, ivec2 p) { return floor(texelFetch(s, p, 0) * 255.0 + 0.5); }

// A 16.16 sampling coordinate from a layer-unit product, truncated toward zero and held in range.
int fixedOf(float v) { return int(clamp(v * 65536.0, -2147483520.0, 2147483520.0)); }

// The part of pixel i's square that lies in [lo, hi], in 16.16.
float overlap(int lo, int hi, int i) { return float(min(hi, i * kOne + kHalf) - max(lo, i * kOne - kHalf)); }

// A box filter over straight-alpha pixels at a 16.16 position, reaching r either side (at least half
// a pixel, where it is the bilinear filter): alpha is the box's average, off the picture counting as
// clear, colour the alpha-weighted mean, both rounded to 8 bits.
vec4 boxSample(sampler2D s, ivec2 at, ivec2 r)
{
    r = max(abs(r), ivec2(kHalf));
    // Wholly off the picture, as most back samples of a turn are; the test also keeps the box's
    // ends within the 32-bit range.
    if (at.x < -2 * kOne - 2 * r.x || at.y < -2 * kOne - 2 * r.y || (at.x >> 16) > uLayerSize.x + (r.x >> 16) + 1 ||
        (at.y >> 16) > uLayerSize.y + (r.y >> 16) + 1)
        return vec4(0.0);
    ivec2 lo = at - r;
    ivec2 hi = at + r;
    ivec2 first = max((lo + kHalf) >> 16, ivec2(0));
    ivec2 last = min((hi + kHalf - 1) >> 16, uLayerSize - 1);
    float alpha = 0.0;
    vec3 colour = vec3(0.0);
    for (int j = first.y; j <= last.y; ++j) {
        float wy = overlap(lo.y, hi.y, j) / 65536.0;
        for (int i = first.x; i <= last.x; ++i) {
            vec4 p = texel(s, ivec2(i, j));
            float wa = wy * (overlap(lo.x, hi.x, i) / 65536.0) * p.a;
            alpha += wa;
            colour += wa * p.rgb;
        }
    }
    if (alpha == 0.0)
        return vec4(0.0);
    float area = (float(r.x) / 32768.0) * (float(r.y) / 32768.0);
    return vec4(floor(colour / alpha + 0.5), min(floor(alpha / area + 0.5), 255.0));
}

// The arc sine on [0, 1] to within 2e-8 (Abramowitz and Stegun 4.4.46): GLSL leaves asin's precision
// open, and some implementations' error, times a large radius, moves a sample by a pixel.
float arcSine(float x)
{
    float p = -0.0012624911;
    p = p * x + 0.0066700901;
    p = p * x - 0.0170881256;
    p = p * x + 0.0308918810;
    p = p * x - 0.0501743046;
    p = p * x + 0.0889789874;
    p = p * x - 0.2145988016;
    p = p * x + 1.5707963050;
    return 1.5707963267948966 - sqrt(1.0 - x) * p;
}

// The sheet point w along the normal from layer point p, as a 16.16 position in the picture.
ivec2 sheetAt(vec2 p, float w) { return ivec2(fixedOf((p.x - w * uFoldNormal.x) * uPixelsPerUnit.x),
                                              fixedOf((p.y - w * uFoldNormal.y) * uPixelsPerUnit.y)); }

float opacityOf(float a)
{
    int i = int(a);
    uint word = uOpacity[i >> 4][(i >> 2) & 3];
    return float((word >> uint((i & 3) * 8)) & 255u);
}

// Back opacity and paper colour; false when the back adds nothing to this pixel.
bool prepareBack(inout vec4 s)
{
    s.a = opacityOf(s.a);
    if (s.a == 0.0)
        return false;
    if (uPaper)
        s.rgb = uPaperColor;
    return true;
}

// Light on the curl: a bright band across its middle, or darkening toward its outer edge.
void shadeBack(float t, float g, inout vec4 s)
{
    if (uLightTerm > 0.0) {
        float d = (t - 0.4) * 4.0;
        float h = 0.7 - d * d;
        if (h > 0.0) {
            float m = min(h * uLightTerm, 1.0);
            s.rgb = floor((255.0 - s.rgb) * m + s.rgb);
        }
        return;
    }
    float a = g * uInvRadius;
    float q = (-a * a * uLightTerm) * 0.5;
    s.rgb = floor(s.rgb * (1.0 - min(q, 1.0)));
}

// s over d, straight alpha, in the 8-bit integer form: an opaque s (or a clear d) replaces d.
vec4 over(vec4 s, vec4 d)
{
    if (d.a == 0.0 || s.a == 255.0)
        return s;
    uvec4 su = uvec4(s), du = uvec4(d);
    uint ws = su.a * 255u;
    uint wd = du.a * (255u - su.a);
    uint sum = wd + ws;
    uvec3 rgb = (su.rgb * ws + du.rgb * wd) / sum;
    return vec4(vec3(rgb), float(du.a + su.a - du.a * su.a / 255u));
}

void main()
{
    ivec2 layer = ivec2(gl_FragCoord.xy) + uOrigin;
    bool onLayer = all(greaterThanEqual(layer, ivec2(0))) && all(lessThan(layer, uLayerSize));
    vec4 page = onLayer ? texel(uFront, layer) : vec4(0.0);
    if (uDrawing == 1) {
        fragColor = page / 255.0;
        return;
    }
    bool twoSided = uDrawing == 2;
    bool backOnly = uDrawing == 3;
    vec2 p = vec2(layer) * uUnitsPerPixel;
    float g = (p.x - uFoldPoint.x) * uFoldNormal.x + (p.y - uFoldPoint.y) * uFoldNormal.y;
    // The flat sheet where both sides show; elsewhere the output starts clear.
    vec4 out0 = twoSided ? page : vec4(0.0);

    if (g < -uRadius) {
        fragColor = vec4(out0.rgb, 0.0) / 255.0;
        return;
    }
    if (g >= 0.0) {
        if (!twoSided && !backOnly) {
            fragColor = page / 255.0;
            return;
        }
        // The turned part lying flat again, back side up.
        vec4 s = boxSample(uBack, sheetAt(p, (g + g) + uHalfWrap), ivec2(0));
        if (prepareBack(s))
            out0 = twoSided ? over(s, out0) : s;
        fragColor = out0 / 255.0;
        return;
    }

    // On the curl.
    float t = arcSine(min(-g * uInvRadius, 1.0)) * 0.63661977237;
    float e = (g + uRadius) * uEdgeFactor;
    ivec2 r = ivec2(0);
    if (uHighQuality) {
        float angle = t * 1.5707963267948966;
        r = ivec2(fixedOf(abs(angle * uFoldNormal.x) * uPixelsPerUnit.x + 0.5),
                  fixedOf(abs(angle * uFoldNormal.y) * uPixelsPerUnit.y + 0.5));
    }
    float wFront = t * uQuarterWrap + g;
    float wBack = ((g + g) + uHalfWrap) - wFront;
    if (!backOnly)
        out0 = boxSample(uFront, sheetAt(p, wFront), r);
    if (twoSided || backOnly) {
        vec4 s = boxSample(uBack, sheetAt(p, wBack), r);
        if (prepareBack(s)) {
            shadeBack(t, g, s);
            out0 = twoSided ? over(s, out0) : s;
        } else if (backOnly) {
            fragColor = vec4(0.0);
            return;
        }
    }
    if (e < 1.0)
        out0.a = floor(out0.a * e);
    fragColor = out0 / 255.0;
}
