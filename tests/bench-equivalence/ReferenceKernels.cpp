// A verbatim copy of the page kernels as first written, with their traits and compositing: the
// measure any faster kernel is held to, byte for byte.
#include "tests/bench-equivalence/ReferenceKernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace lw::test::ref {
namespace {

/// 8 bits: both weights kept exact, scaled by 255; an opaque s replaces d outright.
inline void compositeOver(const Pixel8& s, Pixel8& d)
{
    if (d.alpha == 0 || s.alpha == 255) {
        d = s;
        return;
    }
    const uint32_t sa = s.alpha;
    const uint32_t da = d.alpha;
    const uint32_t ws = sa * 255;
    const uint32_t wd = da * (255 - sa);
    const uint32_t sum = wd + ws;
    d.alpha = uint8_t(da + sa - da * sa / 255);
    d.red = uint8_t((s.red * ws + d.red * wd) / sum);
    d.green = uint8_t((s.green * ws + d.green * wd) / sum);
    d.blue = uint8_t((s.blue * ws + d.blue * wd) / sum);
}

/// 16 bits: the destination weight is truncated to an integer before use; shifts stand for / 32768.
inline void compositeOver(const Pixel16& s, Pixel16& d)
{
    if (d.alpha == 0) {
        d = s;
        return;
    }
    const uint32_t sa = s.alpha;
    const uint32_t da = d.alpha;
    const uint32_t w = ((32768 - sa) * da) >> 15;
    const uint32_t sum = w + sa;
    d.alpha = uint16_t(da - ((da * sa) >> 15) + sa);
    d.red = uint16_t((s.red * sa + d.red * w) / sum);
    d.green = uint16_t((s.green * sa + d.green * w) / sum);
    d.blue = uint16_t((s.blue * sa + d.blue * w) / sum);
}

/// Float, in single precision: an s without coverage leaves d alone, a d without coverage takes s whole.
inline void compositeOver(const PixelF32& s, PixelF32& d)
{
    if (s.alpha <= 0.0f)
        return;
    if (d.alpha <= 0.0f) {
        d = s;
        return;
    }
    const float sa = s.alpha;
    const float da = d.alpha;
    const float wd = da * (1.0f - sa);
    const float r = 1.0f / (wd + sa);
    d.alpha = (da + sa) - da * sa;
    d.red = (wd * d.red + sa * s.red) * r;
    d.green = (wd * d.green + sa * s.green) * r;
    d.blue = (wd * d.blue + sa * s.blue) * r;
}

/// The curl angle at signed fold distance g as a fraction of a quarter turn: 0 at the fold line, 1 at
/// the outer edge. The factor is the rounded 2/pi the effect has always used, not 2/pi itself.
inline double curlFraction(double g, double invRadius, MathFn asin) { return asin(-g * invRadius) * 0.63661977237; }

/// A layer-unit product turned into a Fixed sampling coordinate: truncated toward zero, and held at the
/// ends of the 32-bit range where the conversion alone would be undefined (0 for NaN).
inline Fixed truncToFixed(double v)
{
    if (v > -2147483649.0 && v < 2147483648.0)
        return Fixed(v);
    return v > 0.0 ? INT32_MAX : v < 0.0 ? INT32_MIN : 0;
}

template <class Pixel> struct Traits;

template <> struct Traits<Pixel8> {
    using Channel = uint8_t;
    static constexpr Channel kWhite = 255; // white is 255

    // Samples come from the 8-bit utility callbacks.
    static ErrCode subpixelSample(const RenderContext<Pixel8>& c, Fixed x, Fixed y, const SampleParams& p, Pixel8& out)
    {
        return c.inData->utils->subpixelSample8(c.inData->effectRef, x, y, &p, &out);
    }
    static ErrCode areaSample(const RenderContext<Pixel8>& c, Fixed x, Fixed y, const SampleParams& p, Pixel8& out)
    {
        return c.inData->utils->areaSample8(c.inData->effectRef, x, y, &p, &out);
    }
    // Back opacity: the double product truncated.
    static Channel applyOpacity(Channel a, double opacity) { return Channel(int32_t(a * opacity)); }
    // An integer alpha of 0 is no coverage.
    static bool isClear(Channel a) { return a == 0; }
    // Highlight: toward white by the capped factor m, truncated.
    static void highlight(Pixel8& p, float k)
    {
        const float m = k < 1.0f ? k : 1.0f;
        p.red = towardWhite(p.red, m);
        p.green = towardWhite(p.green, m);
        p.blue = towardWhite(p.blue, m);
    }
    // Darkening: scaled by f, truncated.
    static void darken(Pixel8& p, float f)
    {
        p.red = Channel(int32_t(float(p.red) * f));
        p.green = Channel(int32_t(float(p.green) * f));
        p.blue = Channel(int32_t(float(p.blue) * f));
    }
    // Edge fade: the double product truncated.
    static Channel fade(Channel a, double e) { return Channel(int32_t(a * e)); }
    // The 8-bit 'over', with the opaque-source shortcut.
    static void over(const Pixel8& s, Pixel8& d) { compositeOver(s, d); }

private:
    static Channel towardWhite(Channel v, float m) { return Channel(int32_t(float(kWhite - v) * m + float(v))); }
};

template <> struct Traits<Pixel16> {
    using Channel = uint16_t;
    static constexpr Channel kWhite = 32768; // white is 32768, not 65535

    // Samples come from the 16-bit utility callbacks.
    static ErrCode subpixelSample(const RenderContext<Pixel16>& c, Fixed x, Fixed y, const SampleParams& p,
                                  Pixel16& out)
    {
        return c.inData->utils->subpixelSample16(c.inData->effectRef, x, y, &p, &out);
    }
    static ErrCode areaSample(const RenderContext<Pixel16>& c, Fixed x, Fixed y, const SampleParams& p, Pixel16& out)
    {
        return c.inData->utils->areaSample16(c.inData->effectRef, x, y, &p, &out);
    }
    // Back opacity: the double product truncated.
    static Channel applyOpacity(Channel a, double opacity) { return Channel(int32_t(a * opacity)); }
    // An integer alpha of 0 is no coverage.
    static bool isClear(Channel a) { return a == 0; }
    // Highlight: toward white by the capped factor m, truncated.
    static void highlight(Pixel16& p, float k)
    {
        const float m = k < 1.0f ? k : 1.0f;
        p.red = towardWhite(p.red, m);
        p.green = towardWhite(p.green, m);
        p.blue = towardWhite(p.blue, m);
    }
    // Darkening: scaled by f, truncated.
    static void darken(Pixel16& p, float f)
    {
        p.red = Channel(int32_t(float(p.red) * f));
        p.green = Channel(int32_t(float(p.green) * f));
        p.blue = Channel(int32_t(float(p.blue) * f));
    }
    // Edge fade: the double product truncated.
    static Channel fade(Channel a, double e) { return Channel(int32_t(a * e)); }
    // The 16-bit 'over', with its truncated destination weight.
    static void over(const Pixel16& s, Pixel16& d) { compositeOver(s, d); }

private:
    static Channel towardWhite(Channel v, float m)
    {
        return Channel(int32_t(float(int32_t(kWhite) - int32_t(v)) * m + float(v)));
    }
};

template <> struct Traits<PixelF32> {
    using Channel = float;
    static constexpr Channel kWhite = 1.0f; // white is 1.0

    // Samples come from "PF SamplingFloat Suite", at the same Fixed positions as the integer depths.
    static ErrCode subpixelSample(const RenderContext<PixelF32>& c, Fixed x, Fixed y, const SampleParams& p,
                                  PixelF32& out)
    {
        return c.floatSampling->subpixelSample(c.inData->effectRef, x, y, &p, &out);
    }
    static ErrCode areaSample(const RenderContext<PixelF32>& c, Fixed x, Fixed y, const SampleParams& p, PixelF32& out)
    {
        return c.floatSampling->areaSample(c.inData->effectRef, x, y, &p, &out);
    }
    // Back opacity: the double product rounded to single precision.
    static Channel applyOpacity(Channel a, double opacity) { return float(double(a) * opacity); }
    // A float alpha at or below 0 is no coverage, as compositeOver treats it.
    static bool isClear(Channel a) { return a <= 0.0f; }
    // Highlight: each channel gains k, with no cap at 1 and no scaling by the distance to white.
    static void highlight(PixelF32& p, float k)
    {
        p.red = p.red + k;
        p.green = p.green + k;
        p.blue = p.blue + k;
    }
    // Darkening: scaled by f, nothing to truncate.
    static void darken(PixelF32& p, float f)
    {
        p.red = p.red * f;
        p.green = p.green * f;
        p.blue = p.blue * f;
    }
    // Edge fade: the double product rounded to single precision.
    static Channel fade(Channel a, double e) { return float(double(a) * e); }
    // The float 'over', in single precision.
    static void over(const PixelF32& s, PixelF32& d) { compositeOver(s, d); }
};

// Where an output pixel lies: its input-world pixel and its layer-unit position and fold distance.
struct Place {
    int32_t lx;
    int32_t ly;
    double px;
    double py;
    double g; ///< signed distance from the fold line, positive on the flat side
};

// Signed 32-bit sum that wraps instead of overflowing, as the host's integer arithmetic would.
int32_t addWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

template <class Pixel> Place place(const RenderContext<Pixel>& c, int32_t x, int32_t y)
{
    Place p;
    p.lx = addWrapping(x, c.originOffsetX);
    p.ly = addWrapping(y, c.originOffsetY);
    p.px = p.lx * c.unitsPerPixelX;
    p.py = p.ly * c.unitsPerPixelY;
    p.g = (p.px - c.foldPoint.x) * c.foldNormal.x + (p.py - c.foldPoint.y) * c.foldNormal.y;
    return p;
}

// The input pixel under (lx, ly), or null where the world does not reach or has no pixels.
template <class Pixel> const Pixel* inputPixel(const PixelWorld* world, int32_t lx, int32_t ly)
{
    if (world == nullptr || world->data == nullptr)
        return nullptr;
    if (lx < 0 || ly < 0 || lx >= world->width || ly >= world->height)
        return nullptr;
    const auto* row = static_cast<const unsigned char*>(world->data) + std::ptrdiff_t(ly) * world->rowBytes;
    return reinterpret_cast<const Pixel*>(row) + lx;
}

// The sheet point that lies over the pixel at offset w along the normal, as a Fixed source position.
struct Position {
    Fixed x;
    Fixed y;
};

template <class Pixel> Position samplePosition(const RenderContext<Pixel>& c, const Place& p, double w)
{
    return {truncToFixed((p.px - w * c.foldNormal.x) * c.pixelsPerUnitFixedX),
            truncToFixed((p.py - w * c.foldNormal.y) * c.pixelsPerUnitFixedY)};
}

// Back opacity and paper colour; false when the back adds nothing to this pixel.
template <class Pixel> bool prepareBack(const RenderContext<Pixel>& c, Pixel& s)
{
    using T = Traits<Pixel>;
    s.alpha = T::applyOpacity(s.alpha, c.backOpacity);
    if (T::isClear(s.alpha))
        return false;
    if (c.usePaperColor) {
        s.red = c.paperColor.red;
        s.green = c.paperColor.green;
        s.blue = c.paperColor.blue;
    }
    return true;
}

// Light on the curl: a bright band across its middle, or darkening toward its outer edge.
template <class Pixel> void shadeBack(const RenderContext<Pixel>& c, double t, double g, Pixel& s)
{
    using T = Traits<Pixel>;
    if (c.lightTerm > 0.0) {
        const double d = (t - 0.4) * 4.0;
        const double h = 0.7 - d * d;
        if (h > 0.0)
            T::highlight(s, float(h * c.lightTerm));
        return;
    }
    const double a = g * c.invRadius;
    const float q = float(-a * a * c.lightTerm) * 0.5f;
    const float f = 1.0f - (q < 1.0f ? q : 1.0f);
    T::darken(s, f);
}

// The curl's per-call values. The sampling records are copies, so the radii never reach the shared context.
struct Curl {
    double t;
    double e; ///< edge fade: below 1 within the outermost pixel or so of the curl
    SampleParams front;
    SampleParams back;
};

template <class Pixel> Curl curl(const RenderContext<Pixel>& c, double g)
{
    Curl k{curlFraction(g, c.invRadius, c.inData->utils->asin), (g + c.radius) * c.edgeFactor, c.frontSampling,
           c.backSampling};
    // At high quality the sampled box follows how far the sheet is stretched across the pixel.
    if (c.inData->quality == 1) {
        const double angle = k.t * 1.5707963267948966;
        const Fixed xRadius = truncToFixed(std::fabs(angle * c.foldNormal.x) * c.pixelsPerUnitFixedX + 32768.0);
        const Fixed yRadius = truncToFixed(std::fabs(angle * c.foldNormal.y) * c.pixelsPerUnitFixedY + 32768.0);
        const Fixed area = Fixed(4 * (int64_t(xRadius) * int64_t(yRadius) / 65536));
        k.front.xRadius = k.back.xRadius = xRadius;
        k.front.yRadius = k.back.yRadius = yRadius;
        k.front.area = k.back.area = area;
    }
    return k;
}

template <class Pixel> void fadeEdge(const Curl& k, Pixel& out)
{
    if (k.e < 1.0)
        out.alpha = Traits<Pixel>::fade(out.alpha, k.e);
}

} // namespace

template <class Pixel> ErrCode TwoSidedKernel(void* userData, int32_t x, int32_t y, Pixel*, Pixel* out)
{
    using T = Traits<Pixel>;
    const auto& c = *static_cast<const RenderContext<Pixel>*>(userData);
    const Place p = place(c, x, y);

    out->alpha = 0;
    if (const Pixel* in = inputPixel<Pixel>(c.frontSampling.source, p.lx, p.ly))
        *out = *in;

    if (p.g < -c.radius) {
        out->alpha = 0;
        return ErrNone;
    }

    if (p.g >= 0.0) {
        // The turned part lying flat again, back side up, over the unturned sheet.
        const Position at = samplePosition(c, p, (p.g + p.g) + c.halfWrap);
        Pixel s{};
        const ErrCode result = T::subpixelSample(c, at.x, at.y, c.backSampling, s);
        if (prepareBack(c, s))
            T::over(s, *out);
        return result;
    }

    const Curl k = curl(c, p.g);
    const double wFront = k.t * c.quarterWrap + p.g;
    const double wBack = ((p.g + p.g) + c.halfWrap) - wFront;
    const Position frontAt = samplePosition(c, p, wFront);
    const ErrCode frontResult = T::areaSample(c, frontAt.x, frontAt.y, k.front, *out);
    const Position backAt = samplePosition(c, p, wBack);
    Pixel s{};
    const ErrCode backResult = T::areaSample(c, backAt.x, backAt.y, k.back, s);
    if (prepareBack(c, s)) {
        shadeBack(c, k.t, p.g, s);
        T::over(s, *out);
    }
    fadeEdge(k, *out);
    return frontResult != ErrNone ? frontResult : backResult;
}

template <class Pixel> ErrCode OneSidedKernel(void* userData, int32_t x, int32_t y, Pixel*, Pixel* out)
{
    using T = Traits<Pixel>;
    const auto& c = *static_cast<const RenderContext<Pixel>*>(userData);
    const Place p = place(c, x, y);

    out->alpha = 0;
    if (p.g < -c.radius)
        return ErrNone;

    if (p.g >= 0.0) {
        if (!c.backPageOnly) {
            if (const Pixel* in = inputPixel<Pixel>(c.frontSampling.source, p.lx, p.ly))
                *out = *in;
            return ErrNone;
        }
        const Position at = samplePosition(c, p, (p.g + p.g) + c.halfWrap);
        Pixel s{};
        const ErrCode result = T::subpixelSample(c, at.x, at.y, c.backSampling, s);
        if (prepareBack(c, s))
            *out = s;
        return result;
    }

    const Curl k = curl(c, p.g);
    const double wFront = k.t * c.quarterWrap + p.g;
    if (!c.backPageOnly) {
        const Position at = samplePosition(c, p, wFront);
        const ErrCode result = T::areaSample(c, at.x, at.y, k.front, *out);
        fadeEdge(k, *out);
        return result;
    }
    const Position at = samplePosition(c, p, ((p.g + p.g) + c.halfWrap) - wFront);
    Pixel s{};
    const ErrCode result = T::areaSample(c, at.x, at.y, k.back, s);
    if (!prepareBack(c, s))
        return result;
    shadeBack(c, k.t, p.g, s);
    *out = s;
    fadeEdge(k, *out);
    return result;
}

template ErrCode TwoSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template ErrCode TwoSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
template ErrCode TwoSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);
template ErrCode OneSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template ErrCode OneSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
template ErrCode OneSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);

} // namespace lw::test::ref
