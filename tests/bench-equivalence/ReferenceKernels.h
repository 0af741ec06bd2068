// The page kernels as first written, kept as the measure of the optimised ones.
#pragma once

#include "host/HostInterface.h"
#include "render/RenderContext.h"

#include <cstdint>

namespace lw::test::ref {

/// "Front & Back Page", as first written.
template <class Pixel> ErrCode TwoSidedKernel(void* userData, int32_t x, int32_t y, Pixel* in, Pixel* out);
/// "Front Page" or "Back Page", as first written.
template <class Pixel> ErrCode OneSidedKernel(void* userData, int32_t x, int32_t y, Pixel* in, Pixel* out);

extern template ErrCode TwoSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
extern template ErrCode TwoSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
extern template ErrCode TwoSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);
extern template ErrCode OneSidedKernel<Pixel8>(void*, int32_t, int32_t, Pixel8*, Pixel8*);
extern template ErrCode OneSidedKernel<Pixel16>(void*, int32_t, int32_t, Pixel16*, Pixel16*);
extern template ErrCode OneSidedKernel<PixelF32>(void*, int32_t, int32_t, PixelF32*, PixelF32*);

} // namespace lw::test::ref
