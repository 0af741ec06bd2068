// Laying the prepared back of the sheet over a pixel, one form per depth. Straight (not
// premultiplied) alpha throughout; the result goes into d.
#pragma once

#include "host/HostInterface.h"

#include <cstdint>

namespace lw {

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

} // namespace lw
