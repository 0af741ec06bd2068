#include "host/CallContext.h"

namespace lw {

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
    // Asked straight of the broker, not through `suites`: the query must not raise, and a host
    // without the world suite is answered from the world's 16-bit flag instead.
    const SuiteBroker* broker = inData->broker;
    const void* table = nullptr;
    const ErrCode acquired = broker->acquire(kWorldSuite, kWorldSuiteVersion, &table);
    if (acquired == ErrNone && table)
        static_cast<const WorldSuite2*>(table)->pixelFormat(outputWorld, &pixelFormat);
    else
        pixelFormat = (outputWorld->flags & kWorldFlag16) ? kFormat16 : kFormat8;
    if (table)
        broker->release(kWorldSuite, kWorldSuiteVersion);
    return pixelFormat;
}

} // namespace lw
