// The iteration suites: run the effect's kernel over a destination world on several threads.
//
// The rows of the area (or of the whole destination) are cut into slabs by ceiling division, no
// slab thinner than a minimum of pixels, and the slabs into one run of consecutive ones for each
// thread (HostSettings::threads of the host behind the effect reference; 0 = every core). A thread
// takes its own run's slabs from the front, then other runs' from the back. The kernel gets the
// destination's own column and row, the source pixel at that place when a source is given and
// reaches it (else null), and the destination pixel. The first nonzero kernel result in row order ends the
// iteration and is returned, whatever the thread count: rows after it are not started, rows before
// it still run, so the answer is the one a single thread would give. A kernel exception is caught
// in its thread and returned as 516 (out of memory as 4) at its place in that order.
#pragma once

#include "host/HostInterface.h"

#include <cstdint>
#include <functional>
#include <type_traits>

namespace lw::mh {

const Iterate8Suite1& iterate8Suite();
const Iterate16Suite1& iterate16Suite();
const IterateFloatSuite1& iterateFloatSuite();

/// The iteration suite of a pixel depth.
template <class Pixel> const IterateSuite1<Pixel>& iterateSuiteOf()
{
    if constexpr (std::is_same_v<Pixel, Pixel8>)
        return iterate8Suite();
    else if constexpr (std::is_same_v<Pixel, Pixel16>)
        return iterate16Suite();
    else
        return iterateFloatSuite();
}

/// The threads an iteration for this effect reference runs on: the host's setting, or every core.
int iterationThreads(void* effectRef);

/// The threads worth a pass that moves `bytes` of memory (a fill, a copy, a conversion), at most
/// `threads` (0 = every core), at least 1. Such a pass is bound by memory, not by arithmetic: past a
/// few threads each more adds CPU time (the threads wait on memory together) and little speed.
int memoryPassThreads(int threads, int64_t bytes);

/// Ends the helper threads the iterations share, joining them; the next iteration starts them again.
/// For a plug-in whose library the host may unload: Windows cannot join a thread while it unloads a
/// library, so the plug-in ends them before (frei0r's f0r_deinit). No iteration may be running.
void stopHelpers();

/// Runs body(context, first, last) over consecutive ranges that cover [0, count), each at least
/// `minPerRange` long (but the last), on up to `threads` threads (0 = every core) of the helper
/// pool the iterations use, the calling thread among them; returns when all are done. A small
/// count runs on the calling thread alone. The body must not throw.
void parallelRanges(int threads, int64_t count, int64_t minPerRange, void (*body)(void*, int64_t, int64_t),
                    void* context);

/// The same with any callable taking (first, last).
template <class F> void parallelRanges(int threads, int64_t count, int64_t minPerRange, F& body)
{
    parallelRanges(
        threads, count, minPerRange, [](void* c, int64_t first, int64_t last) { (*static_cast<F*>(c))(first, last); },
        &body);
}

/// Progress of an iteration, from its progress base to its progress final, as a host's bar shows it.
using ProgressFn = std::function<void(int32_t current, int32_t final)>;

/// While it lives, iterations started on this thread report their progress to `report`: the base
/// first, then as slabs finish, and the final value when the iteration completes without error.
/// The calls come on this thread only. Scopes nest; the innermost one is told.
class ProgressScope {
public:
    explicit ProgressScope(ProgressFn report);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    ProgressFn report_;
    ProgressScope* outer_;
    friend struct ProgressAccess;
};

} // namespace lw::mh
