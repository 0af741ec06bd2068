// Laying the effect's output over a background, as a composition shows it.
#pragma once

#include "compose/Image.h"
#include "compose/SampleMapping.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

namespace lw::compose {

/// A whole image of one colour (8-bit values, converted to the depth).
Image solidImage(Depth depth, int width, int height, Pixel8 color);

/// Puts `background` under `image` (straight alpha, "over"): the background's pixel (x, y) lies
/// under the image's pixel (x + offsetX, y + offsetY); pixels with no background under them stay
/// as they are. An opaque pixel keeps its value exactly, and so does the background under a
/// transparent one. The background is converted to the image's depth first.
void compositeUnder(Image& image, const Image& background, int offsetX, int offsetY);

namespace detail {
/// v / 255 for every 8-bit v, as the division gives it.
inline constexpr std::array<double, 256> kUnit8 = [] {
    std::array<double, 256> unit{};
    for (int v = 0; v < 256; ++v)
        unit[std::size_t(v)] = double(v) / 255.0;
    return unit;
}();
inline uint8_t quantize8(double v) { return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5); }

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

/// One pixel over another at its depth, as compositeUnder lays every pair.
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
} // namespace detail

/// One 8-bit pixel over another, to the bit as compositeUnder lays them, for a loop that reads each
/// pair where it lies. The same double-precision operations in the same order: rounding that
/// lands on a half must fall the same way, so no integer form would do. Opaque and clear tops,
/// most of a frame, take no arithmetic at all.
inline Pixel8 over8(Pixel8 top, Pixel8 under)
{
    if (top.alpha == 255)
        return top;
    if (top.alpha == 0)
        return under;
    const double at = detail::kUnit8[top.alpha], au = detail::kUnit8[under.alpha];
    const double wu = au * (1.0 - at);
    const double a = at + wu;
    auto mix = [&](uint8_t ct, uint8_t cu) { return detail::quantize8((double(ct) * at + double(cu) * wu) / a); };
    return {detail::quantize8(a * 255.0), mix(top.red, under.red), mix(top.green, under.green),
            mix(top.blue, under.blue)};
}

} // namespace lw::compose
