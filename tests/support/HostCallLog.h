// A record of what the effect asks of the host's iteration, copy and fill. The suites and
// callbacks it puts into a host record each call, then do what the host does; copy and fill can
// answer with a chosen code instead. One log at a time: the callbacks find it through a global.
#pragma once

#include "tests/hostkit/TestHost.h"

#include <vector>

namespace lw::test {

class HostCallLog {
public:
    struct Iteration {
        int32_t base;
        int32_t final;
        const PixelWorld* source;
        const Rect* area;
        const void* userData;
        const PixelWorld* destination;
    };

    /// Routes `host`'s iteration suites, copy and fill through this log.
    explicit HostCallLog(hk::TestHost& host);
    ~HostCallLog();
    HostCallLog(const HostCallLog&) = delete;
    HostCallLog& operator=(const HostCallLog&) = delete;

    /// Forgets the calls recorded so far; the chosen answers stay.
    void clear();
    /// Every call of the host's services the log has seen.
    [[nodiscard]] std::size_t calls() const { return iterations.size() + std::size_t(copies + fills); }

    std::vector<Iteration> iterations;
    int copies = 0;
    int fills = 0;
    ErrCode copyResult = ErrNone; ///< nonzero: what copy answers, after copying
    ErrCode fillResult = ErrNone; ///< nonzero: what fill answers, after filling
};

} // namespace lw::test
