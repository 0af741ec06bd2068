/*
 * Wraps the host's own services in functions that note a call in the current log and then forward
 * it to the minimal host. The constructor sets the global pointer and puts the wrappers into the
 * test host, so the log must stay alive while anything still calls through them. The forwarded
 * call runs in full even when a chosen code then replaces its answer.
 */
#include "tests/support/HostCallLog.h"

#include "minihost/Iteration.h"

#include <type_traits>

namespace lw::test {
namespace {

HostCallLog* gLog = nullptr;

template <class Pixel>
ErrCode loggedIterate(InData* in, int32_t base, int32_t final, PixelWorld* src, const Rect* area, void* user,
                      IterateKernel<Pixel> kernel, PixelWorld* dst)
{
    gLog->iterations.push_back({base, final, src, area, user, dst});
    if constexpr (std::is_same_v<Pixel, Pixel8>)
        return mh::iterate8Suite().iterate(in, base, final, src, area, user, kernel, dst);
    else if constexpr (std::is_same_v<Pixel, Pixel16>)
        return mh::iterate16Suite().iterate(in, base, final, src, area, user, kernel, dst);
    else
        return mh::iterateFloatSuite().iterate(in, base, final, src, area, user, kernel, dst);
}
const Iterate8Suite1 kLogged8{&loggedIterate<Pixel8>};
const Iterate16Suite1 kLogged16{&loggedIterate<Pixel16>};
const IterateFloatSuite1 kLoggedFloat{&loggedIterate<PixelF32>};

ErrCode loggedCopy(void* ref, PixelWorld* src, PixelWorld* dst, const Rect* s, const Rect* d)
{
    ++gLog->copies;
    const ErrCode done = mh::utilCallbacks().copy(ref, src, dst, s, d);
    // A chosen code wins over the real one; with ErrNone chosen, the host's own answer, failure
    // included, comes through.
    return gLog->copyResult != ErrNone ? gLog->copyResult : done;
}
ErrCode loggedFill(void* ref, const Pixel8* color, const Rect* rect, PixelWorld* world)
{
    ++gLog->fills;
    const ErrCode done = mh::utilCallbacks().fill(ref, color, rect, world);
    return gLog->fillResult != ErrNone ? gLog->fillResult : done;
}
const UtilCallbacks kLoggedUtils = [] {
    // Starts from a full copy of the host's table, so callbacks other than copy and fill stay the
    // host's own.
    UtilCallbacks u = mh::utilCallbacks();
    u.copy = &loggedCopy;
    u.fill = &loggedFill;
    return u;
}();

} // namespace

HostCallLog::HostCallLog(hk::TestHost& host)
{
    gLog = this;
    host.broker.offer(kIterate8Suite, kIterateSuiteVersion, &kLogged8);
    host.broker.offer(kIterate16Suite, kIterateSuiteVersion, &kLogged16);
    host.broker.offer(kIterateFloatSuite, kIterateSuiteVersion, &kLoggedFloat);
    host.utils = &kLoggedUtils;
}

HostCallLog::~HostCallLog() { gLog = nullptr; }

void HostCallLog::clear()
{
    iterations.clear();
    copies = 0;
    fills = 0;
}

} // namespace lw::test
