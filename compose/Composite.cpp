#include "compose/Composite.h"

#include "compose/SampleMapping.h"

#include <algorithm>
#include <type_traits>

namespace lw::compose {
namespace {

template <class Pixel> struct White;
template <> struct White<Pixel8> {
    static constexpr double value = 255.0;
};
template <> struct White<Pixel16> {
    static constexpr double value = double(kHostWhite16);
};
template <> struct White<PixelF32> {
    static constexpr double value = 1.0;
};

template <class Pixel> Pixel over(const Pixel& top, const Pixel& under)
{
    constexpr double white = White<Pixel>::value;
    if (double(top.alpha) >= white)
        return top;
    if (double(top.alpha) <= 0.0)
        return under;
    const double at = double(top.alpha) / white, au = double(under.alpha) / white;
    const double wu = au * (1.0 - at);
    const double a = at + wu;
    auto mix = [&](double ct, double cu) { return (ct * at + cu * wu) / a; };
    const double r = mix(top.red, under.red), g = mix(top.green, under.green), b = mix(top.blue, under.blue);
    if constexpr (std::is_same_v<Pixel, PixelF32>) {
        return {float(a), float(r), float(g), float(b)};
    } else {
        using C = decltype(Pixel{}.alpha);
        auto q = [white](double v) { return C(std::clamp(v, 0.0, white) + 0.5); };
        return {q(a * white), q(r), q(g), q(b)};
    }
}

template <class Pixel> void compositeInto(Image& image, const Image& bg, int dx, int dy)
{
    const int y0 = std::max(0, dy), y1 = std::min(image.height, bg.height + dy);
    const int x0 = std::max(0, dx), x1 = std::min(image.width, bg.width + dx);
    for (int y = y0; y < y1; ++y) {
        Pixel* row = image.row<Pixel>(y);
        const Pixel* under = bg.row<Pixel>(y - dy);
        for (int x = x0; x < x1; ++x)
            row[x] = over(row[x], under[x - dx]);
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
