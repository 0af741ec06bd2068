#include "host/CallContext.h"

namespace lw {
namespace {

// Asked straight of the broker, not through a suite cache: the query must not raise, and a host
// without the world suite is answered from the world's 16-bit flag instead.
PixelFormat askPixelFormat(const SuiteBroker* broker, const PixelWorld& world)
{
    PixelFormat format = kFormatBad;
    const void* table = nullptr;
    const ErrCode acquired = broker->acquire(kWorldSuite, kWorldSuiteVersion, &table);
    const auto* suite = static_cast<const WorldSuite2*>(table);
    if (acquired == ErrNone && suite && suite->pixelFormat)
        suite->pixelFormat(&world, &format);
    else
        format = (world.flags & kWorldFlag16) ? kFormat16 : kFormat8;
    if (table)
        broker->release(kWorldSuite, kWorldSuiteVersion);
    return format;
}

} // namespace

CallContext::CallContext(InData* in, OutData* out, ParamDef** parameters, PixelWorld* output)
    : inData(in), outData(out), params(parameters), outputWorld(output), suites(in->broker)
{
}

PixelFormat CallContext::outputPixelFormat()
{
    if (pixelFormat != kFormatBad)
        return pixelFormat;
    if (!outputWorld)
        return kFormatBad;
    pixelFormat = askPixelFormat(inData->broker, *outputWorld);
    return pixelFormat;
}

PixelFormat CallContext::pixelFormatOf(const PixelWorld& world) const { return askPixelFormat(inData->broker, world); }

} // namespace lw
