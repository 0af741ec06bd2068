#include "minihost/Sampling.h"

namespace lw::mh {

ErrCode subpixelSample8(void*, Fixed, Fixed, const SampleParams*, Pixel8* out)
{
    *out = {};
    return ErrBadCallbackParam;
}
ErrCode areaSample8(void*, Fixed, Fixed, const SampleParams*, Pixel8* out)
{
    *out = {};
    return ErrBadCallbackParam;
}
ErrCode subpixelSample16(void*, Fixed, Fixed, const SampleParams*, Pixel16* out)
{
    *out = {};
    return ErrBadCallbackParam;
}
ErrCode areaSample16(void*, Fixed, Fixed, const SampleParams*, Pixel16* out)
{
    *out = {};
    return ErrBadCallbackParam;
}

namespace {
ErrCode sampleFloat(void*, Fixed, Fixed, const SampleParams*, PixelF32* out)
{
    *out = {};
    return ErrBadCallbackParam;
}
const SamplingFloatSuite1 kSamplingFloat{&sampleFloat, &sampleFloat};
} // namespace

const SamplingFloatSuite1& samplingFloatSuite() { return kSamplingFloat; }

} // namespace lw::mh
