/*
 * Runs a kernel through the host's iteration suite for one pixel type. The three public wrappers
 * differ only in the suite name and pixel type they hand to one shared template, which finds the
 * suite, calls it and passes the host's code back unchanged.
 */
#include "host/Iterate.h"

#include "host/SuiteCache.h"

namespace lw {
namespace {

template <class Pixel>
ErrCode iterateWith(const char* suiteName, InData* inData, int32_t progressBase, int32_t progressFinal,
                    PixelWorld* source, const Rect* area, void* userData, IterateKernel<Pixel> kernel,
                    PixelWorld* destination)
{
    // Lives to the end of the scope, so the table behind suite is still held while the host runs
    // the kernel.
    SuiteCache cache(inData->broker);
    const auto& suite = cache.get<IterateSuite1<Pixel>>(suiteName, kIterateSuiteVersion);
    if (!suite.iterate)
        return ErrBadCallbackParam;
    return suite.iterate(inData, progressBase, progressFinal, source, area, userData, kernel, destination);
}

} // namespace

ErrCode iterate8(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                 const Rect* area, void* userData, IterateKernel<Pixel8> kernel, PixelWorld* destination)
{
    // Pixel is deduced from the kernel, so the name must be the suite of that same depth: nothing
    // here compares the two.
    return iterateWith(kIterate8Suite, inData, progressBase, progressFinal, source, area, userData, kernel,
                       destination);
}

ErrCode iterate16(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                  const Rect* area, void* userData, IterateKernel<Pixel16> kernel, PixelWorld* destination)
{
    return iterateWith(kIterate16Suite, inData, progressBase, progressFinal, source, area, userData, kernel,
                       destination);
}

ErrCode iterateFloat(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                     const Rect* area, void* userData, IterateKernel<PixelF32> kernel, PixelWorld* destination)
{
    return iterateWith(kIterateFloatSuite, inData, progressBase, progressFinal, source, area, userData, kernel,
                       destination);
}

} // namespace lw
