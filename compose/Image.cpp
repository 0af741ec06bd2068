/*
 * Changes an image's depth, reduces it by whole factors or cuts a rectangle from it, returning a
 * new Image and leaving the source alone. convertDepth reads pixel by pixel through as16, asFloat
 * or eightBitOf. downsample picks the pixel type once, then sums each block with add and divides
 * with averageOf. crop copies bytes without regard to depth and relies on the constructor's zero
 * fill.
 */
#include "compose/Image.h"

#include "compose/SampleMapping.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace lw::compose {
namespace {

// Sums for filtering straight-alpha pixels: colours weighted by their alpha, so that the colour
// of a transparent pixel does not bleed into its neighbours.
struct Accum {
    double a = 0, r = 0, g = 0, b = 0;         // alpha-weighted colour sums and the alpha sum
    double plainR = 0, plainG = 0, plainB = 0; // for a block that is transparent throughout
};

template <class Pixel> void add(Accum& s, const Pixel& p)
{
    // Alpha stays in its own scale, as the weight's scale cancels when averageOf divides by the
    // alpha sum.
    const double a = double(p.alpha);
    s.a += a;
    s.r += double(p.red) * a, s.g += double(p.green) * a, s.b += double(p.blue) * a;
    s.plainR += double(p.red), s.plainG += double(p.green), s.plainB += double(p.blue);
}

template <class Pixel> Pixel averageOf(const Accum& s, double n)
{
    // An opaque 8-bit pixel of red 200 beside a transparent one of red 0 sums to 51000 over 255,
    // so red stays 200 while alpha becomes 128. With no alpha to divide by, the plain mean keeps
    // the colour.
    const double r = s.a > 0 ? s.r / s.a : s.plainR / n;
    const double g = s.a > 0 ? s.g / s.a : s.plainG / n;
    const double b = s.a > 0 ? s.b / s.a : s.plainB / n;
    const double a = s.a / n;
    if constexpr (std::is_same_v<Pixel, PixelF32>) {
        return {float(a), float(r), float(g), float(b)};
    } else {
        using C = decltype(Pixel{}.alpha);
        // Adding a half before the cast truncates rounds halves up; this relies on integer samples
        // never being negative.
        auto q = [](double v) { return C(v + 0.5); };
        return {q(a), q(r), q(g), q(b)};
    }
}

template <class Pixel> void downsampleInto(const Image& in, Image& out, int fx, int fy)
{
    for (int y = 0; y < out.height; ++y) {
        Pixel* dst = out.row<Pixel>(y);
        const int y0 = y * fy, y1 = std::min(in.height, y0 + fy);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * fx, x1 = std::min(in.width, x0 + fx);
            Accum s;
            for (int yy = y0; yy < y1; ++yy) {
                const Pixel* src = in.row<Pixel>(yy);
                for (int xx = x0; xx < x1; ++xx)
                    add(s, src[xx]);
            }
            // Divides by the pixels really summed, so a cut-off edge block is not darkened or made
            // more transparent.
            dst[x] = averageOf<Pixel>(s, double((y1 - y0) * (x1 - x0)));
        }
    }
}

// Reads any pixel as 16-bit host values or as float, the two forms every conversion goes through.
Pixel16 as16(const Image& im, int x, int y)
{
    switch (im.depth) {
    case Depth::k8: {
        const Pixel8 p = im.row<Pixel8>(y)[x];
        return {eightToHost16(p.alpha), eightToHost16(p.red), eightToHost16(p.green), eightToHost16(p.blue)};
    }
    case Depth::k16:
        return im.row<Pixel16>(y)[x];
    case Depth::kFloat: {
        const PixelF32 p = im.row<PixelF32>(y)[x];
        // floatToScale clamps to 0..32768 and turns NaN into 0, so the narrowing cast loses
        // nothing.
        auto c = [](float f) { return uint16_t(floatToScale(f, kHostWhite16)); };
        return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
    }
    }
    throw std::logic_error("unknown depth");
}

PixelF32 asFloat(const Image& im, int x, int y)
{
    switch (im.depth) {
    case Depth::k8: {
        const Pixel8 p = im.row<Pixel8>(y)[x];
        auto c = [](uint8_t v) { return scaleToFloat(v, 255); };
        return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
    }
    case Depth::k16: {
        const Pixel16 p = im.row<Pixel16>(y)[x];
        // Nothing is clamped: a 16-bit value above 32768 gives a float above 1.
        auto c = [](uint16_t v) { return scaleToFloat(v, kHostWhite16); };
        return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
    }
    case Depth::kFloat:
        return im.row<PixelF32>(y)[x];
    }
    throw std::logic_error("unknown depth");
}

} // namespace

std::string depthName(Depth depth)
{
    switch (depth) {
    case Depth::k8:
        return "8";
    case Depth::k16:
        return "16";
    case Depth::kFloat:
        return "float";
    }
    return "?";
}

std::size_t pixelBytes(Depth depth)
{
    switch (depth) {
    case Depth::k8:
        return sizeof(Pixel8);
    case Depth::k16:
        return sizeof(Pixel16);
    case Depth::kFloat:
        return sizeof(PixelF32);
    }
    return 0;
}

Image::Image(Depth d, int w, int h) : depth(d), width(w), height(h)
{
    // Checked before the casts below, which would turn a negative size into a huge one.
    if (w < 0 || h < 0)
        throw std::invalid_argument("negative image size");
    bytes.assign(std::size_t(w) * std::size_t(h) * pixelBytes(d), std::byte{0});
}

Image convertDepth(const Image& image, Depth depth)
{
    // The same depth is copied untouched, so floats outside 0..1 survive.
    if (image.depth == depth)
        return image;
    Image out(depth, image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            switch (depth) {
            case Depth::k8: {
                // Float skips the 16-bit step to avoid rounding twice: 0.001965 gives 1 directly,
                // but through 16 bits it would become 64 and then 0.
                out.row<Pixel8>(y)[x] = image.depth == Depth::kFloat ? eightBitOf(image.row<PixelF32>(y)[x])
                                                                     : eightBitOf(as16(image, x, y));
                break;
            }
            case Depth::k16:
                out.row<Pixel16>(y)[x] = as16(image, x, y);
                break;
            case Depth::kFloat:
                out.row<PixelF32>(y)[x] = asFloat(image, x, y);
                break;
            }
        }
    }
    return out;
}

Image downsample(const Image& image, int factorX, int factorY)
{
    if (factorX < 1 || factorY < 1)
        throw std::invalid_argument("downsample factors must be at least 1");
    if (factorX == 1 && factorY == 1)
        return image;
    // Rounds up so that leftover pixels get a block: width 5 by factor 2 gives 3 columns, the last
    // made from source column 4 alone.
    Image out(image.depth, (image.width + factorX - 1) / factorX, (image.height + factorY - 1) / factorY);
    switch (image.depth) {
    case Depth::k8:
        downsampleInto<Pixel8>(image, out, factorX, factorY);
        break;
    case Depth::k16:
        downsampleInto<Pixel16>(image, out, factorX, factorY);
        break;
    case Depth::kFloat:
        downsampleInto<PixelF32>(image, out, factorX, factorY);
        break;
    }
    return out;
}

Image crop(const Image& image, int left, int top, int width, int height)
{
    Image out(image.depth, width, height);
    const std::size_t px = pixelBytes(image.depth);
    for (int y = 0; y < height; ++y) {
        const int sy = top + y;
        // A row outside the source keeps its zero fill.
        if (sy < 0 || sy >= image.height)
            continue;
        // The range is in output columns: left -2, width 5 and a source 4 wide give 2..5, filled
        // from source columns 0 to 2.
        const int x0 = std::max(0, -left), x1 = std::min(width, image.width - left);
        if (x1 <= x0)
            continue;
        // left + x0 cannot be negative here, because x0 is at least -left.
        std::copy_n(image.bytes.data() + std::size_t(sy) * image.rowBytes() + std::size_t(left + x0) * px,
                    std::size_t(x1 - x0) * px,
                    out.bytes.data() + std::size_t(y) * out.rowBytes() + std::size_t(x0) * px);
    }
    return out;
}

} // namespace lw::compose
