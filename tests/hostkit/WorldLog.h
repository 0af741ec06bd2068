// What a test host sees of the world suite: every world made and disposed, disposals of worlds it
// never handed out, refusals on request, and float worlds that start as NaN so that a pixel the
// effect forgets to write shows.
#pragma once

#include "host/HostInterface.h"

#include <mutex>

namespace lw::hk {

class WorldLog {
public:
    WorldLog() = default;
    WorldLog(const WorldLog&) = delete;
    WorldLog& operator=(const WorldLog&) = delete;

    [[nodiscard]] int created() const;
    [[nodiscard]] int disposed() const;
    /// Worlds created and never disposed by the effect; a frame step's reclaim frees them but does
    /// not forgive them.
    [[nodiscard]] int outstanding() const;
    /// Disposals of a world the host does not hold: never handed out, from another host, or twice.
    [[nodiscard]] int mismatched() const;

    /// New float worlds from the world suite, and the float output of every Render the host sends
    /// itself, start with every channel NaN instead of zero.
    bool nanFillFloat = false;
    /// Nonzero: every new-world request fails with this code, as a host out of memory would.
    ErrCode refuseWith = ErrNone;

    // What the harness's world suite does, for the host behind `effectRef`.
    ErrCode create(void* effectRef, int32_t width, int32_t height, uint8_t flags, PixelFormat format, PixelWorld* out);
    ErrCode dispose(void* effectRef, PixelWorld* world);

private:
    mutable std::mutex mutex_;
    int created_ = 0;
    int disposed_ = 0;
    int mismatched_ = 0;
};

/// Every float pixel of `world` NaN, when its record can be written as it stands; other depths, and
/// worlds without pixels, are left alone.
void fillNan(PixelWorld& world);

/// "PF World Suite" version 2 as a test host hands it out: the production suite, logged with the
/// WorldLog of the test host behind the effect reference (for any other reference, the production
/// suite alone).
const WorldSuite2& worldSuite();

} // namespace lw::hk
