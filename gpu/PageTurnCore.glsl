// The page turn's per-pixel kernel: where an output pixel lies against the fold, which points of the
// sheet come to rest over it, how they are sampled, shaded and laid over each other, and how the
// turn lies over an incoming picture. The arithmetic follows the effect's 8-bit path (samples
// rounded to 8 bits, integer compositing), so frames agree with it to a unit or two.
//
// Whatever includes this declares, before it, the frame (uLayerSize, uDrawing: 0 nothing, 1 the
// layer as it is, 2 both sides, 3 the back alone, 4 the front alone; uPaper, uPaperColor,
// uFoldNormal, uFoldPoint, uRadius, uInvRadius, uQuarterWrap, uHalfWrap, uLightTerm, uEdgeFactor,
// uUnitsPerPixel, uPixelsPerUnit, uHighQuality), as uniforms or as values of its own, and
//   vec4 layerTexel(bool back, ivec2 p): the page's (or the back picture's) pixel p, 8-bit values;
//   float opacityOf(float a): alpha a (0 to 255) times the back opacity, truncated.

const int kOne = 65536; // a pixel in 16.16
const int kHalf = 32768;

// A 16.16 sampling coordinate from a layer-unit product, truncated toward zero and held in range.
int fixedOf(float v) { return int(clamp(v * 65536.0, -2147483520.0, 2147483520.0)); }

// The part of pixel i's square that lies in [lo, hi], in 16.16.
float overlap(int lo, int hi, int i) { return float(min(hi, i * kOne + kHalf) - max(lo, i * kOne - kHalf)); }

// A box filter over straight-alpha pixels at a 16.16 position, reaching r either side (at least half
// a pixel, where it is the bilinear filter): alpha is the box's average, off the picture counting as
// clear, colour the alpha-weighted mean, both rounded to 8 bits.
vec4 boxSample(bool back, ivec2 at, ivec2 r)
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
            vec4 p = layerTexel(back, ivec2(i, j));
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

// The pixel of layer position `layer` (8-bit values; a clear one may hold a colour).
vec4 turnedPixel(ivec2 layer)
{
    if (uDrawing == 0)
        return vec4(0.0);
    bool onLayer = all(greaterThanEqual(layer, ivec2(0))) && all(lessThan(layer, uLayerSize));
    vec4 page = onLayer ? layerTexel(false, layer) : vec4(0.0);
    if (uDrawing == 1)
        return page;
    bool twoSided = uDrawing == 2;
    bool backOnly = uDrawing == 3;
    vec2 p = vec2(layer) * uUnitsPerPixel;
    float g = (p.x - uFoldPoint.x) * uFoldNormal.x + (p.y - uFoldPoint.y) * uFoldNormal.y;
    // The flat sheet where both sides show; elsewhere the output starts clear.
    vec4 out0 = twoSided ? page : vec4(0.0);

    if (g < -uRadius)
        return vec4(out0.rgb, 0.0);
    if (g >= 0.0) {
        if (!twoSided && !backOnly)
            return page;
        // The turned part lying flat again, back side up.
        vec4 s = boxSample(true, sheetAt(p, (g + g) + uHalfWrap), ivec2(0));
        if (prepareBack(s))
            out0 = twoSided ? over(s, out0) : s;
        return out0;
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
        out0 = boxSample(false, sheetAt(p, wFront), r);
    if (twoSided || backOnly) {
        vec4 s = boxSample(true, sheetAt(p, wBack), r);
        if (prepareBack(s)) {
            shadeBack(t, g, s);
            out0 = twoSided ? over(s, out0) : s;
        } else if (backOnly) {
            return vec4(0.0);
        }
    }
    if (e < 1.0)
        out0.a = floor(out0.a * e);
    return out0;
}

// The turned pixel over the incoming picture's, as a transition lays them: the exact quotients of
// straight-alpha "over", rounded half up, in integers (the effect's double-precision form rounds
// the same way but where the quotient lies exactly on a half, where it may fall either way). A
// fully clear result is 0, 0, 0, 0.
vec4 overIncoming(vec4 top, vec4 under)
{
    vec4 c = top;
    if (top.a == 0.0)
        c = under;
    else if (top.a < 255.0) {
        uint ta = uint(top.a), ua = uint(under.a);
        uint wt = 255u * ta, wu = ua * (255u - ta);
        uint d = wt + wu;
        uvec3 n = uvec3(top.rgb) * wt + uvec3(under.rgb) * wu;
        c = vec4(vec3((2u * n + d) / (2u * d)), float((2u * d + 255u) / 510u));
    }
    return c.a == 0.0 ? vec4(0.0) : c;
}
