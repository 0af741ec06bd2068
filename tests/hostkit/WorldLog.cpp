/*
 * Counts worlds as they pass between the effect and the production world suite. The suite's
 * functions look up the test host by effect reference and go through its log, which calls the
 * production suite and then updates the counters; with no test host they call the production suite
 * directly. The mutex guards the counters alone, and production calls run outside it.
 */
#include "tests/hostkit/WorldLog.h"

#include "minihost/Guarded.h"
#include "minihost/Worlds.h"
#include "tests/hostkit/TestHost.h"

#include <algorithm>
#include <limits>

namespace lw::hk {

int WorldLog::created() const
{
    std::lock_guard lock(mutex_);
    return created_;
}

int WorldLog::disposed() const
{
    std::lock_guard lock(mutex_);
    return disposed_;
}

int WorldLog::outstanding() const
{
    std::lock_guard lock(mutex_);
    // Both counters are read under one lock, so the difference belongs to a single moment.
    return created_ - disposed_;
}

int WorldLog::mismatched() const
{
    std::lock_guard lock(mutex_);
    return mismatched_;
}

ErrCode WorldLog::create(void* effectRef, int32_t width, int32_t height, uint8_t flags, PixelFormat format,
                         PixelWorld* out)
{
    if (!out)
        return ErrBadCallbackParam;
    // A refusal clears the caller's record, never reaches the production suite and leaves the
    // counters as they were.
    if (refuseWith != ErrNone) {
        *out = PixelWorld{};
        return refuseWith;
    }
    const ErrCode err = mh::worldSuite().newWorld(effectRef, width, height, flags, format, out);
    if (err != ErrNone)
        return err;
    if (nanFillFloat)
        fillNan(*out);
    std::lock_guard lock(mutex_);
    ++created_;
    return ErrNone;
}

ErrCode WorldLog::dispose(void* effectRef, PixelWorld* world)
{
    // A failed disposal counts as mismatched only if a world was given; a null one changes no
    // counter.
    const ErrCode err = mh::worldSuite().disposeWorld(effectRef, world);
    std::lock_guard lock(mutex_);
    if (err == ErrNone)
        ++disposed_;
    else if (world)
        ++mismatched_;
    return err;
}

void fillNan(PixelWorld& world)
{
    constexpr int32_t kPixelBytes = int32_t(sizeof(PixelF32));
    // All checks come before the first row is addressed. A zero or negative stride also leaves the
    // world untouched.
    if (mh::formatOf(world) != kFormatFloat || !mh::hasPixels(&world) || world.rowBytes <= 0 ||
        !mh::rowsReadable(world, kPixelBytes))
        return;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t y = 0; y < world.height; ++y) {
        PixelF32* row = mh::pixelRow<PixelF32>(world, y);
        // Only width pixels are filled, so any padding at the end of a row keeps its bytes.
        std::fill(row, row + world.width, PixelF32{nan, nan, nan, nan});
    }
}

namespace {

ErrCode loggedNewWorld(void* effectRef, int32_t width, int32_t height, uint8_t flags, PixelFormat format,
                       PixelWorld* out)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::worldSuite().newWorld(effectRef, width, height, flags, format, out);
    return mh::guarded([&] { return host->worldLog.create(effectRef, width, height, flags, format, out); });
}

ErrCode loggedDisposeWorld(void* effectRef, PixelWorld* world)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::worldSuite().disposeWorld(effectRef, world);
    return mh::guarded([&] { return host->worldLog.dispose(effectRef, world); });
}

// This call carries no effect reference, so there is no host to find and nothing is logged.
ErrCode pixelFormatOf(const PixelWorld* world, PixelFormat* out) { return mh::worldSuite().pixelFormat(world, out); }

const WorldSuite2 kWorldSuite{&loggedNewWorld, &loggedDisposeWorld, &pixelFormatOf};

} // namespace

const WorldSuite2& worldSuite() { return kWorldSuite; }

} // namespace lw::hk
