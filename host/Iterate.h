// Run a per-pixel kernel over a world through the host's iteration suite of its depth.
#pragma once

#include "host/HostInterface.h"

namespace lw {

/// Each wrapper acquires its suite for the one call and releases it on every way out.
ErrCode iterate8(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                 const Rect* area, void* userData, IterateKernel<Pixel8> kernel, PixelWorld* destination);
ErrCode iterate16(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                  const Rect* area, void* userData, IterateKernel<Pixel16> kernel, PixelWorld* destination);
ErrCode iterateFloat(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                     const Rect* area, void* userData, IterateKernel<PixelF32> kernel, PixelWorld* destination);

} // namespace lw
