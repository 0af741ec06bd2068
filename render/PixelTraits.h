// What the page kernels do differently at 8 bits, 16 bits and float, side by side.
#pragma once

#include "host/HostInterface.h"
#include "render/CompositeOver.h"
#include "render/RenderContext.h"

#include <cstdint>

namespace lw {

template <class Pixel> struct PixelTraits;

// The two integer depths share every step of the arithmetic; they differ in white and in which
// of the host's sampling callbacks they call.
template <class Pixel, int32_t White> struct IntegerPixelTraits {
    using Channel = decltype(Pixel{}.alpha);
    static constexpr Channel kWhite = Channel(White);

    // Back opacity: the double product truncated.
    static Channel applyOpacity(Channel a, double opacity) { return Channel(int32_t(a * opacity)); }
    // An integer alpha of 0 is no coverage.
    static bool isClear(Channel a) { return a == 0; }
    // Highlight: toward white by the capped factor m, truncated.
    static void highlight(Pixel& p, float k)
    {
        const float m = k < 1.0f ? k : 1.0f;
        p.red = towardWhite(p.red, m);
        p.green = towardWhite(p.green, m);
        p.blue = towardWhite(p.blue, m);
    }
    // Darkening: scaled by f, truncated.
    static void darken(Pixel& p, float f)
    {
        p.red = Channel(int32_t(float(p.red) * f));
        p.green = Channel(int32_t(float(p.green) * f));
        p.blue = Channel(int32_t(float(p.blue) * f));
    }
    // Edge fade: the double product truncated.
    static Channel fade(Channel a, double e) { return Channel(int32_t(a * e)); }
    // The depth's own 'over' (8 bits: the opaque-source shortcut; 16 bits: the truncated
    // destination weight).
    static void over(const Pixel& s, Pixel& d) { compositeOver(s, d); }

private:
    static Channel towardWhite(Channel v, float m)
    {
        return Channel(int32_t(float(int32_t(kWhite) - int32_t(v)) * m + float(v)));
    }
};

// White is 255; samples come from the 8-bit utility callbacks.
template <> struct PixelTraits<Pixel8> : IntegerPixelTraits<Pixel8, 255> {
    static ErrCode subpixelSample(const RenderContext<Pixel8>& c, Fixed x, Fixed y, const SampleParams& p, Pixel8& out)
    {
        return c.inData->utils->subpixelSample8(c.inData->effectRef, x, y, &p, &out);
    }
    static ErrCode areaSample(const RenderContext<Pixel8>& c, Fixed x, Fixed y, const SampleParams& p, Pixel8& out)
    {
        return c.inData->utils->areaSample8(c.inData->effectRef, x, y, &p, &out);
    }
};

// White is 32768, not 65535; samples come from the 16-bit utility callbacks.
template <> struct PixelTraits<Pixel16> : IntegerPixelTraits<Pixel16, 32768> {
    static ErrCode subpixelSample(const RenderContext<Pixel16>& c, Fixed x, Fixed y, const SampleParams& p,
                                  Pixel16& out)
    {
        return c.inData->utils->subpixelSample16(c.inData->effectRef, x, y, &p, &out);
    }
    static ErrCode areaSample(const RenderContext<Pixel16>& c, Fixed x, Fixed y, const SampleParams& p, Pixel16& out)
    {
        return c.inData->utils->areaSample16(c.inData->effectRef, x, y, &p, &out);
    }
};

template <> struct PixelTraits<PixelF32> {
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

} // namespace lw
