#include "render/PageKernels.h"

#include "host/Units.h"
#include "render/PixelTraits.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>

namespace lw {
namespace {

// Where an output pixel lies: its input-world pixel and its layer-unit position and fold distance.
struct Place {
    int32_t lx;
    int32_t ly;
    double px;
    double py;
    double g; ///< signed distance from the fold line, positive on the flat side
};

// The column's and the row's terms come from the context's tables where they reach, so a pixel
// adds two numbers; elsewhere it computes them as the tables were computed.
template <class Pixel> Place place(const RenderContext<Pixel>& c, int32_t x, int32_t y)
{
    Place p;
    p.lx = addWrapping(x, c.originOffsetX);
    p.ly = addWrapping(y, c.originOffsetY);
    const AxisTerm column = uint32_t(x) < uint32_t(c.columnCount)
                                ? c.columns[x]
                                : axisTerm(p.lx, c.unitsPerPixelX, c.foldPoint.x, c.foldNormal.x);
    const AxisTerm row =
        uint32_t(y) < uint32_t(c.rowCount) ? c.rows[y] : axisTerm(p.ly, c.unitsPerPixelY, c.foldPoint.y, c.foldNormal.y);
    p.px = column.position;
    p.py = row.position;
    p.g = column.fold + row.fold;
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
    using T = PixelTraits<Pixel>;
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
    using T = PixelTraits<Pixel>;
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
        const double angle = k.t * (std::numbers::pi / 2);
        const Fixed xRadius = truncToFixed(std::fabs(angle * c.foldNormal.x) * c.pixelsPerUnitFixedX + kFixedOne / 2);
        const Fixed yRadius = truncToFixed(std::fabs(angle * c.foldNormal.y) * c.pixelsPerUnitFixedY + kFixedOne / 2);
        const Fixed area = Fixed(4 * (int64_t(xRadius) * int64_t(yRadius) / kFixedOne));
        k.front.xRadius = k.back.xRadius = xRadius;
        k.front.yRadius = k.back.yRadius = yRadius;
        k.front.area = k.back.area = area;
    }
    return k;
}

template <class Pixel> void fadeEdge(const Curl& k, Pixel& out)
{
    if (k.e < 1.0)
        out.alpha = PixelTraits<Pixel>::fade(out.alpha, k.e);
}

} // namespace

template <class Pixel> ErrCode TwoSidedKernel(void* userData, int32_t x, int32_t y, Pixel*, Pixel* out)
{
    using T = PixelTraits<Pixel>;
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
    using T = PixelTraits<Pixel>;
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

// The kernels are what the host's iteration suites take, as they stand.
static_assert(std::is_same_v<decltype(&TwoSidedKernel<Pixel8>), IterateKernel<Pixel8>>);
static_assert(std::is_same_v<decltype(&OneSidedKernel<PixelF32>), IterateKernel<PixelF32>>);

template ErrCode TwoSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template ErrCode TwoSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
template ErrCode TwoSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);
template ErrCode OneSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
template ErrCode OneSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
template ErrCode OneSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);

} // namespace lw
