/*
 * Lays one image under another in place, and fills an image with one colour. The depth is resolved
 * once per call and picks a template instance, whose loop hands each overlapping pair of pixels to
 * detail::over.
 */
#include "compose/Composite.h"

#include <algorithm>

namespace lw::compose {
namespace {

template <class Pixel> void compositeInto(Image& image, const Image& bg, int dx, int dy)
{
    // Only pixels with background under them are visited: with dy = -2 and a background 10 rows
    // high, rows 0 to 7 of a taller image read background rows 2 to 9. Without overlap the start
    // is not below the end and nothing runs.
    const int y0 = std::max(0, dy), y1 = std::min(image.height, bg.height + dy);
    const int x0 = std::max(0, dx), x1 = std::min(image.width, bg.width + dx);
    for (int y = y0; y < y1; ++y) {
        Pixel* row = image.row<Pixel>(y);
        const Pixel* under = bg.row<Pixel>(y - dy);
        for (int x = x0; x < x1; ++x)
            row[x] = detail::over(row[x], under[x - dx]);
    }
}

} // namespace

Image solidImage(Depth depth, int width, int height, Pixel8 color)
{
    Image one(Depth::k8, 1, 1);
    one.row<Pixel8>(0)[0] = color;
    const Image converted = convertDepth(one, depth);
    Image out(depth, width, height);
    const std::size_t px = pixelBytes(depth);
    for (std::size_t i = 0; i + px <= out.bytes.size(); i += px)
        std::copy_n(converted.bytes.data(), px, out.bytes.data() + i);
    return out;
}

void compositeUnder(Image& image, const Image& background, int offsetX, int offsetY)
{
    // A background at the image's depth is read where it is: no copy of a whole frame per frame.
    Image converted;
    if (background.depth != image.depth)
        converted = convertDepth(background, image.depth);
    const Image& bg = background.depth == image.depth ? background : converted;
    switch (image.depth) {
    case Depth::k8:
        compositeInto<Pixel8>(image, bg, offsetX, offsetY);
        break;
    case Depth::k16:
        compositeInto<Pixel16>(image, bg, offsetX, offsetY);
        break;
    case Depth::kFloat:
        compositeInto<PixelF32>(image, bg, offsetX, offsetY);
        break;
    }
}

} // namespace lw::compose
