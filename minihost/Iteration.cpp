#include "minihost/Iteration.h"

#include "minihost/Guarded.h"
#include "minihost/Host.h"
#include "minihost/Sampling.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace lw::mh {
namespace {

// Fewer pixels than this are not worth a slab of their own (waking a helper costs microseconds);
// a few slabs per thread even out regions of the frame that cost more than others, the thread
// that finishes first taking the last slabs of another's run.
constexpr int64_t kMinPixelsPerSlab = 4096;
constexpr int64_t kSlabsPerThread = 4;
// Counters written by different threads sit on cache lines of their own.
constexpr std::size_t kCacheLine = 64;

thread_local ProgressScope* tProgress = nullptr;

} // namespace

struct ProgressAccess {
    static ProgressScope*& current() { return tProgress; }
    static void report(ProgressScope* scope, int32_t current, int32_t final)
    {
        if (!scope || !scope->report_)
            return;
        // A failing progress display must not fail the render.
        try {
            scope->report_(current, final);
        } catch (...) {
        }
    }
};

ProgressScope::ProgressScope(ProgressFn report) : report_(std::move(report)), outer_(ProgressAccess::current())
{
    ProgressAccess::current() = this;
}

ProgressScope::~ProgressScope() { ProgressAccess::current() = outer_; }

namespace {

// A run of consecutive slabs that one thread starts on: it takes them from the front, so that its
// rows, and the source rows the kernel reads for them, follow on in its caches; a thread whose own
// run is done takes from the back of another's, so that an uneven frame still ends together.
struct alignas(kCacheLine) SlabRun {
    // The next slab at the front in the low half, one past the last at the back in the high half:
    // one word, so that a take from either end sees the other's.
    std::atomic<uint64_t> ends{0};
};

inline uint64_t runEnds(uint32_t front, uint32_t back) { return uint64_t(back) << 32 | front; }

// The front slab of a run, or -1 when none is left.
inline int32_t takeFront(SlabRun& run)
{
    uint64_t e = run.ends.load(std::memory_order_relaxed);
    for (;;) {
        const auto front = uint32_t(e), back = uint32_t(e >> 32);
        if (front >= back)
            return -1;
        if (run.ends.compare_exchange_weak(e, runEnds(front + 1, back), std::memory_order_relaxed))
            return int32_t(front);
    }
}

// The back slab of a run, or -1 when none is left.
inline int32_t takeBack(SlabRun& run)
{
    uint64_t e = run.ends.load(std::memory_order_relaxed);
    for (;;) {
        const auto front = uint32_t(e), back = uint32_t(e >> 32);
        if (front >= back)
            return -1;
        if (run.ends.compare_exchange_weak(e, runEnds(front, back - 1), std::memory_order_relaxed))
            return int32_t(back - 1);
    }
}

template <class Pixel> struct Job {
    void* userData;
    IterateKernel<Pixel> kernel;
    const PixelWorld* source; // null when there is none, or it has no pixels
    const PixelWorld* destination;
    int32_t left, top, right, bottom;
    int32_t slabRows;
    int32_t slabCount;
    std::vector<ErrCode> slabResults; // each written only by the thread that ran the slab
    // The slabs cut into one run for each thread, in row order; the threads that come take a run
    // each, in the order they come.
    int32_t runCount = 1;
    std::unique_ptr<SlabRun[]> runs;
    alignas(kCacheLine) std::atomic<int32_t> joined{0};
    alignas(kCacheLine) std::atomic<int64_t> stopRow{std::numeric_limits<int64_t>::max()}; // no row after it starts
    alignas(kCacheLine) std::atomic<int64_t> rowsDone{0};
    bool countSamples = false; // for the host's record: the most samples one kernel call took
    alignas(kCacheLine) std::atomic<int> mostSamples{0};
};

template <class Pixel> void recordFailure(Job<Pixel>& job, int32_t slab, int32_t row, ErrCode err)
{
    job.slabResults[std::size_t(slab)] = err;
    int64_t seen = job.stopRow.load(std::memory_order_relaxed);
    while (row < seen && !job.stopRow.compare_exchange_weak(seen, row, std::memory_order_relaxed)) {
    }
}

template <bool kCountSamples, class Pixel> void runSlab(Job<Pixel>& job, int32_t slab)
{
    const int32_t y0 = job.top + slab * job.slabRows;
    const int32_t y1 = std::min(job.bottom, y0 + job.slabRows);
    // Locals, so the loop does not reload them from the job after every kernel call.
    const PixelWorld* source = job.source;
    const IterateKernel<Pixel> kernel = job.kernel;
    void* const userData = job.userData;
    const int32_t left = job.left, right = job.right;
    int32_t y = y0;
    int samples = 0, mostSamples = 0;
    std::optional<SampleCount> counting;
    if constexpr (kCountSamples)
        counting.emplace(samples);
    // A kernel's failure and what it throws alike end the slab at row y.
    const ErrCode err = guarded([&] {
        for (; y < y1; ++y) {
            // Checked once a row, not once a pixel: a failure further up ends the rows below it.
            if (y > job.stopRow.load(std::memory_order_relaxed))
                break;
            Pixel* out = pixelRow<Pixel>(*job.destination, y);
            Pixel* in = source && y < source->height ? pixelRow<Pixel>(*source, y) : nullptr;
            const int32_t inEnd = in ? std::min(right, source->width) : left;
            for (int32_t x = left; x < right; ++x) {
                if constexpr (kCountSamples)
                    samples = 0;
                if (const ErrCode e = kernel(userData, x, y, x < inEnd ? in + x : nullptr, out + x); e != ErrNone)
                    return e;
                if constexpr (kCountSamples)
                    mostSamples = std::max(mostSamples, samples);
            }
        }
        return ErrNone;
    });
    if constexpr (kCountSamples) {
        int seen = job.mostSamples.load(std::memory_order_relaxed);
        while (mostSamples > seen &&
               !job.mostSamples.compare_exchange_weak(seen, mostSamples, std::memory_order_relaxed)) {
        }
    }
    if (err != ErrNone) {
        recordFailure(job, slab, y, err);
        return;
    }
    job.rowsDone.fetch_add(y - y0, std::memory_order_relaxed);
}

int32_t progressAt(int32_t base, int32_t final, int64_t done, int64_t total)
{
    return int32_t(base + (int64_t(final) - base) * done / total);
}

template <class Pixel> void runOne(Job<Pixel>& job, int32_t slab, ProgressScope* progress, int32_t base, int32_t final)
{
    // A slab below a failure is not started (its rows would stop at once).
    if (int64_t(job.top) + int64_t(slab) * job.slabRows > job.stopRow.load(std::memory_order_relaxed))
        return;
    if (job.countSamples)
        runSlab<true>(job, slab);
    else
        runSlab<false>(job, slab);
    if (progress)
        ProgressAccess::report(progress, progressAt(base, final, job.rowsDone.load(), job.bottom - job.top), final);
}

template <class Pixel> void work(Job<Pixel>& job, ProgressScope* progress, int32_t base, int32_t final)
{
    const int32_t own = job.joined.fetch_add(1, std::memory_order_relaxed) % job.runCount;
    for (int32_t slab; (slab = takeFront(job.runs[std::size_t(own)])) >= 0;)
        runOne(job, slab, progress, base, final);
    // Then the others' runs, from their backs, the nearest first.
    for (int32_t k = 1; k < job.runCount; ++k) {
        SlabRun& run = job.runs[std::size_t((own + k) % job.runCount)];
        for (int32_t slab; (slab = takeBack(run)) >= 0;)
            runOne(job, slab, progress, base, final);
    }
}

template <class Pixel> void runWork(void* job) { work(*static_cast<Job<Pixel>*>(job), nullptr, 0, 0); }

// A pause while spinning: tells the processor (and a sibling hyperthread) that this is a wait.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Helper threads that live as long as the program, so an iteration pays for waking them, not for
// starting and ending threads (which costs milliseconds on some systems). An iteration lends its
// task to as many helpers as it wants, works on it itself, and takes it back; several iterations
// on different threads may share the pool at once, each through a slot of its own.
//
// A frame is several passes in a row (the output world set, the back page's world set and copied,
// the kernel's iteration), each lent to the pool, so a helper that has finished watches for the
// next task for a moment before it sleeps: a lend then costs a few atomic operations, not a wake-up
// of every helper through the mutex. Only a helper that found nothing for that long sleeps.
class HelperPool {
public:
    struct Task {
        void (*run)(void*);
        void* job;
    };

    static HelperPool& instance()
    {
        static HelperPool pool;
        return pool;
    }

private:
    // What a borrower lends through: helpers join while `wanted` is above 0, and count themselves
    // in `running` before they look at the task, so a borrower knows when the last one has left.
    struct alignas(kCacheLine) Slot {
        std::atomic<bool> held{false}; // by a borrower
        std::atomic<Task*> task{nullptr};
        std::atomic<int> wanted{0};
        std::atomic<int> running{0};
        std::atomic<bool> awaited{false}; // the borrower sleeps until `running` falls to 0
    };

public:
    /// Lends `task` to up to `helpers` threads while it lives; its end waits until every one has left.
    class Borrow {
    public:
        Borrow(HelperPool& pool, Task& task, int helpers) : pool_(pool), slot_(pool_.lend(task, helpers)) {}
        ~Borrow() { pool_.takeBack(slot_); }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        HelperPool& pool_;
        Slot* slot_; // null when no helper was lent
    };

    HelperPool() = default;
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;
    ~HelperPool() { stop(); }

    /// Ends every helper and joins it; the next lend starts them again. No borrower may be inside.
    void stop()
    {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
            ending.swap(threads_);
        }
        for (std::thread& t : ending)
            t.join();
        stopping_ = false;
    }

private:
    // Borrowers at once beyond this work alone, which is correct, only slower.
    static constexpr int kSlots = 32;
    // How long a helper with nothing to do watches for a task before it sleeps, and at least how
    // long a borrower waits for its last helpers before it does.
    static constexpr std::chrono::microseconds kWatch{20};

    Slot* lend(Task& task, int helpers)
    {
        if (helpers <= 0)
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A thread that cannot be started leaves fewer helpers: the ones running share the slabs left.
            try {
                while (int(threads_.size()) < helpers)
                    threads_.emplace_back([this] { serve(); });
            } catch (...) {
            }
            helpers = std::min(helpers, int(threads_.size()));
        }
        if (helpers <= 0)
            return nullptr;
        for (Slot& slot : slots_) {
            bool free = false;
            if (!slot.held.compare_exchange_strong(free, true))
                continue;
            slot.task = &task;
            slot.wanted = helpers;
            ++epoch_;
            // Wake no more sleepers than the task wants; a woken one that finds it taken sleeps again.
            if (const int asleep = sleepers_; asleep > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (int i = 0; i < std::min(asleep, helpers); ++i)
                    wake_.notify_one();
            }
            return &slot;
        }
        return nullptr;
    }

    void takeBack(Slot* slot)
    {
        if (!slot)
            return;
        slot->wanted = 0;
        slot->task = nullptr;
        // A helper still inside is finishing its last share (the borrower found no work left), or
        // is about to see that there is none: mostly a short wait, spent pausing. On a busy machine
        // that helper may have lost its core for a time slice; after a while the borrower sleeps
        // rather than spin or yield all that time (a yield is a system call, and a switch to
        // another thread when one waits). It does not sleep at once: a sleeper woken on a busy
        // machine waits for a core of its own.
        const auto until = std::chrono::steady_clock::now() + kWatch;
        for (int spins = 0; slot->running != 0; ++spins) {
            if (spins % 64 != 63 || std::chrono::steady_clock::now() < until) {
                relax();
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            slot->awaited = true;
            left_.wait(lock, [&] { return slot->running == 0; });
            slot->awaited = false;
            break;
        }
        slot->held = false;
    }

    // Joins one lent task that still wants helpers, runs its share, and leaves; false when none did.
    bool joinOne()
    {
        for (Slot& slot : slots_) {
            if (slot.wanted.load(std::memory_order_relaxed) <= 0)
                continue;
            ++slot.running;
            int wanted = slot.wanted;
            while (wanted > 0 && !slot.wanted.compare_exchange_weak(wanted, wanted - 1)) {
            }
            Task* task = wanted > 0 ? slot.task.load() : nullptr;
            if (task)
                task->run(task->job); // never throws: a slab catches what its kernel throws
            if (--slot.running == 0 && slot.awaited) {
                // Under the lock: the borrower checks `running` under it before it sleeps.
                std::lock_guard<std::mutex> lock(mutex_);
                left_.notify_all();
            }
            if (task)
                return true;
        }
        return false;
    }

    void serve()
    {
        uint64_t seen = epoch_;
        for (;;) {
            if (stopping_)
                return;
            if (joinOne())
                continue;
            // Watch for a while, then sleep until the next lend.
            bool lent = false;
            const auto until = std::chrono::steady_clock::now() + kWatch;
            for (int spins = 0; !stopping_; ++spins) {
                if (epoch_ != seen) {
                    lent = true;
                    break;
                }
                if (spins % 64 == 63 && std::chrono::steady_clock::now() > until)
                    break;
                // Pauses, not yields: a yield is a system call, and on a busy machine a switch to
                // another thread and back, which costs more CPU than the watch saves; the watch is
                // short enough that it holds up no thread at work for long.
                relax();
            }
            if (!lent && !stopping_) {
                std::unique_lock<std::mutex> lock(mutex_);
                ++sleepers_;
                wake_.wait(lock, [&] { return stopping_ || epoch_ != seen; });
                --sleepers_;
            }
            seen = epoch_;
        }
    }

    Slot slots_[kSlots];
    std::atomic<uint64_t> epoch_{0}; // counts lends; a helper that sees it move looks for a task
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;             // starting threads, and sleeping
    std::condition_variable wake_; // a task was lent, or the pool is ending
    std::condition_variable left_; // the last helper left a slot whose borrower sleeps
    std::vector<std::thread> threads_;
};

int allCores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

} // namespace

void stopHelpers() { HelperPool::instance().stop(); }

namespace {

int threadCount(const InData& inData) { return iterationThreads(inData.effectRef); }

// A share of parallelRanges: ranges taken in order by whichever thread is free.
struct Ranges {
    void (*body)(void*, int64_t, int64_t);
    void* context;
    int64_t count;
    int64_t perRange;
    int64_t rangeCount;
    alignas(kCacheLine) std::atomic<int64_t> next{0};
};

void runRanges(void* p)
{
    Ranges& r = *static_cast<Ranges*>(p);
    for (;;) {
        const int64_t k = r.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= r.rangeCount)
            return;
        const int64_t first = k * r.perRange;
        r.body(r.context, first, std::min(r.count, first + r.perRange));
    }
}

template <class Pixel> bool rowsFit(const PixelWorld& world)
{
    return int64_t(world.rowBytes) >= int64_t(world.width) * int64_t(sizeof(Pixel));
}

template <class Pixel>
ErrCode iterateRows(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source, const Rect* area,
                    void* userData, IterateKernel<Pixel> kernel, PixelWorld* destination)
{
    if (!inData || !kernel || !destination || destination->width < 0 || destination->height < 0 ||
        formatOf(*destination) != kFormatOf<Pixel>)
        return ErrBadCallbackParam;
    if (hasPixels(destination) ? !rowsFit<Pixel>(*destination) : destination->width > 0 && destination->height > 0)
        return ErrBadCallbackParam;
    const PixelWorld* usedSource = nullptr;
    if (hasPixels(source)) {
        if (formatOf(*source) != kFormatOf<Pixel> || !rowsFit<Pixel>(*source))
            return ErrBadCallbackParam;
        usedSource = source;
    }
    Host* const host = inData->effectRef ? &hostOf(inData->effectRef) : nullptr;
    const bool recorded = host && host->recordIteration(userData, kFormatOf<Pixel>);
    Rect r = area ? *area : Rect{0, 0, destination->width, destination->height};
    if (r.right < r.left || r.bottom < r.top)
        return ErrBadCallbackParam;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, destination->width);
    r.bottom = std::min(r.bottom, destination->height);

    ProgressScope* progress = ProgressAccess::current();
    ProgressAccess::report(progress, progressBase, progressFinal);
    if (r.left >= r.right || r.top >= r.bottom) {
        ProgressAccess::report(progress, progressFinal, progressFinal);
        return ErrNone;
    }

    const int64_t rows = int64_t(r.bottom) - r.top;
    const int64_t pixels = rows * (int64_t(r.right) - r.left);
    const int64_t threads = threadCount(*inData);
    const int64_t wanted =
        std::max<int64_t>(1, std::min({rows, threads * kSlabsPerThread, pixels / kMinPixelsPerSlab}));
    const int64_t slabRows = (rows + wanted - 1) / wanted;
    const int64_t slabCount = (rows + slabRows - 1) / slabRows;

    Job<Pixel> job{userData,
                   kernel,
                   usedSource,
                   destination,
                   r.left,
                   r.top,
                   r.right,
                   r.bottom,
                   int32_t(slabRows),
                   int32_t(slabCount),
                   std::vector<ErrCode>(std::size_t(slabCount), ErrNone)};
    job.countSamples = recorded;

    const int64_t helperCount = std::min(threads, slabCount) - 1;
    job.runCount = int32_t(helperCount + 1);
    job.runs = std::make_unique<SlabRun[]>(std::size_t(job.runCount));
    for (int32_t k = 0; k < job.runCount; ++k)
        job.runs[std::size_t(k)].ends.store(runEnds(uint32_t(int64_t(slabCount) * k / job.runCount),
                                                    uint32_t(int64_t(slabCount) * (k + 1) / job.runCount)),
                                            std::memory_order_relaxed);
    HelperPool::Task task{&runWork<Pixel>, &job};
    {
        // Borrowed helpers leave the job before it goes out of scope, however the caller's part ends.
        HelperPool::Borrow borrow(HelperPool::instance(), task, int(helperCount));
        work(job, progress, progressBase, progressFinal);
    }
    if (recorded)
        host->iterationRecord.mostSamples = job.mostSamples.load(std::memory_order_relaxed);

    for (const ErrCode err : job.slabResults)
        if (err != ErrNone)
            return err;
    ProgressAccess::report(progress, progressFinal, progressFinal);
    return ErrNone;
}

template <class Pixel>
ErrCode iterate(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source, const Rect* area,
                void* userData, IterateKernel<Pixel> kernel, PixelWorld* destination)
{
    return guarded(
        [&] { return iterateRows(inData, progressBase, progressFinal, source, area, userData, kernel, destination); });
}

// Ranges per thread: a thread held up elsewhere on a shared machine leaves a small part undone.
constexpr int64_t kRangesPerThread = 4;

const Iterate8Suite1 k8{&iterate<Pixel8>};
const Iterate16Suite1 k16{&iterate<Pixel16>};
const IterateFloatSuite1 kFloat{&iterate<PixelF32>};

} // namespace

int memoryPassThreads(int threads, int64_t bytes)
{
    // A 1080p 8-bit world (8 MB) on four threads: more each cost as much CPU again for little
    // speed, the threads waiting on memory together.
    constexpr int64_t kBytesPerThread = int64_t(1) << 21;
    const int64_t t = threads > 0 ? threads : allCores();
    return int(std::clamp<int64_t>((bytes + kBytesPerThread - 1) / kBytesPerThread, 1, t));
}

int iterationThreads(void* effectRef)
{
    const int asked = effectRef ? hostOf(effectRef).settings.threads : 0;
    return asked > 0 ? asked : allCores();
}

void parallelRanges(int threads, int64_t count, int64_t minPerRange, void (*body)(void*, int64_t, int64_t),
                    void* context)
{
    if (count <= 0)
        return;
    const int64_t t = threads > 0 ? threads : allCores();
    const int64_t least = std::max<int64_t>(1, minPerRange);
    const int64_t perRange = std::max(least, (count + t * kRangesPerThread - 1) / (t * kRangesPerThread));
    const int64_t rangeCount = (count + perRange - 1) / perRange;
    if (rangeCount <= 1 || t <= 1) {
        body(context, 0, count);
        return;
    }
    Ranges ranges{body, context, count, perRange, rangeCount};
    HelperPool::Task task{&runRanges, &ranges};
    HelperPool::Borrow borrow(HelperPool::instance(), task, int(std::min(t, rangeCount) - 1));
    runRanges(&ranges);
}

const Iterate8Suite1& iterate8Suite() { return k8; }
const Iterate16Suite1& iterate16Suite() { return k16; }
const IterateFloatSuite1& iterateFloatSuite() { return kFloat; }

} // namespace lw::mh
