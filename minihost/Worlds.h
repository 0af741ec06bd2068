// Pixel worlds the host owns, and the world suite that lends them to the effect.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

/// Counts the worlds the world suite hands out, so tests can see that every one is disposed.
class WorldLedger {
public:
    [[nodiscard]] int created() const { return created_; }
    [[nodiscard]] int disposed() const { return disposed_; }
    [[nodiscard]] int outstanding() const { return created_ - disposed_; }

private:
    friend struct WorldSuiteAccess;
    int created_ = 0;
    int disposed_ = 0;
};

const WorldSuite2& worldSuite();

} // namespace lw::mh
