// The per-pixel page kernels, called by the host's iteration service with a RenderContext as user data.
#pragma once

#include "host/HostInterface.h"
#include "render/RenderContext.h"

#include <cstdint>

namespace lw {

/// "Front & Back Page": the flat sheet and the front inside the curl, with the turned back laid over both.
template <class Pixel> ErrCode TwoSidedKernel(void* userData, int32_t x, int32_t y, Pixel* in, Pixel* out);

/// "Front Page" (backPageOnly false) or "Back Page" (backPageOnly true): one side of the sheet alone.
template <class Pixel> ErrCode OneSidedKernel(void* userData, int32_t x, int32_t y, Pixel* in, Pixel* out);

extern template ErrCode TwoSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
extern template ErrCode TwoSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
extern template ErrCode TwoSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);
extern template ErrCode OneSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
extern template ErrCode OneSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
extern template ErrCode OneSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);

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

} // namespace lw
