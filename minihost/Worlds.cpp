#include "minihost/Worlds.h"

namespace lw::mh {
namespace {
ErrCode newWorld(void*, int32_t, int32_t, uint8_t, PixelFormat, PixelWorld*) { return ErrBadCallbackParam; }
ErrCode disposeWorld(void*, PixelWorld*) { return ErrBadCallbackParam; }
ErrCode pixelFormat(const PixelWorld*, PixelFormat* out)
{
    *out = kFormatBad;
    return ErrBadCallbackParam;
}
const WorldSuite2 kWorldSuite2{&newWorld, &disposeWorld, &pixelFormat};
} // namespace

const WorldSuite2& worldSuite() { return kWorldSuite2; }

} // namespace lw::mh
