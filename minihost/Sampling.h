// Subpixel and area sampling of a source world at Fixed positions, at the three depths.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

ErrCode subpixelSample8(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
ErrCode areaSample8(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
ErrCode subpixelSample16(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);
ErrCode areaSample16(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);

const SamplingFloatSuite1& samplingFloatSuite();

} // namespace lw::mh
