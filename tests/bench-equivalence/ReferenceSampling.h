// The samplers written plainly: loops over every tap, with no fast paths. The optimised
// samplers of the minimal host must give the very same bytes.
#pragma once

#include "host/HostInterface.h"

namespace lw::test::ref {

ErrCode subpixelSample8(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
ErrCode areaSample8(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
ErrCode subpixelSample16(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);
ErrCode areaSample16(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);
ErrCode subpixelSampleFloat(void* effectRef, Fixed x, Fixed y, const SampleParams* params, PixelF32* out);
ErrCode areaSampleFloat(void* effectRef, Fixed x, Fixed y, const SampleParams* params, PixelF32* out);

/// The host's utility callbacks with the reference samplers in place of the optimised ones.
const UtilCallbacks& referenceUtils();
/// "PF SamplingFloat Suite" over the reference float samplers.
const SamplingFloatSuite1& referenceSamplingFloat();

} // namespace lw::test::ref
