#include "minihost/Iteration.h"

namespace lw::mh {
namespace {
template <class Pixel>
ErrCode iterate(InData*, int32_t, int32_t, PixelWorld*, const Rect*, void*, IterateKernel<Pixel>, PixelWorld*)
{
    return ErrBadCallbackParam;
}
const Iterate8Suite1 k8{&iterate<Pixel8>};
const Iterate16Suite1 k16{&iterate<Pixel16>};
const IterateFloatSuite1 kFloat{&iterate<PixelF32>};
} // namespace

const Iterate8Suite1& iterate8Suite() { return k8; }
const Iterate16Suite1& iterate16Suite() { return k16; }
const IterateFloatSuite1& iterateFloatSuite() { return kFloat; }

} // namespace lw::mh
