/*
 * Drives the host's per-depth iterate suites and its parallelRanges helper directly, with an
 * effect entry that does nothing. In the suite tests a kernel writes what it saw into the
 * destination's own pixels: alpha counts visits, red and green hold two checks. The fixture's
 * run() passes the shared KernelData to that kernel, and a test then reads the pixels back and
 * compares them with row order. Because alpha accumulates, a test that counts visits over several
 * runs zeroes the destination before each one. The range tests count visits per index in atomics
 * instead.
 */
#include "Depths.h"

#include "minihost/Blit.h"
#include "minihost/Host.h"
#include "minihost/Iteration.h"
#include "minihost/Worlds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace lw::test {
namespace {

ErrCode noEffect(int32_t, InData*, OutData*, ParamDef**, PixelWorld*, void*) { return ErrNone; }

// A pixel at which the kernel fails. Codes other than -1 and -2 are returned unchanged, so a test
// can tell from the result which entry won.
struct Failure {
    int32_t x, y;
    ErrCode code; ///< returned there; -1 throws std::runtime_error, -2 std::bad_alloc
};

/// What the test kernel is told.
struct KernelData {
    const PixelWorld* source = nullptr;
    // Taken when the fixture is built, on the thread that later calls run(), so one-thread runs
    // can be checked against it.
    std::thread::id caller = std::this_thread::get_id();
    std::vector<Failure> failures;
    int32_t slowRows = 0; ///< rows above this take a while, so that other threads finish theirs first
};

// Counts its visits in alpha, and notes in red whether `in` was the source pixel (or null where
// there is none) and in green whether it ran on the calling thread.
template <class Pixel> ErrCode recordingKernel(void* userData, int32_t x, int32_t y, Pixel* in, Pixel* out)
{
    using Channel = decltype(Pixel{}.alpha);
    // Every worker reads the same KernelData, hence const: the kernel writes only to its own
    // output pixel, and a test changes the data only between runs.
    const auto& data = *static_cast<const KernelData*>(userData);
    const PixelWorld* src = data.source;
    // A source of no width or no height fails these tests at every pixel, so null is expected
    // throughout. With a 400 × 200 source, x = 399 has a pixel and x = 400 has none.
    Pixel* expected = src && x < src->width && y < src->height ? mh::pixelRow<Pixel>(*src, y) + x : nullptr;
    // Counted before any failure below is raised, so the failing pixel itself shows one visit.
    out->alpha = Channel(out->alpha + 1);
    out->red = Channel(in == expected ? 1 : 0);
    out->green = Channel(std::this_thread::get_id() == data.caller ? 1 : 0);
    // Once per row, not per pixel: 80 slow rows add about 16 ms of sleep in all, shared among the
    // threads.
    if (x == 0 && y < data.slowRows)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (const Failure& f : data.failures)
        if (f.x == x && f.y == y) {
            if (f.code == -1)
                throw std::runtime_error("kernel failure");
            if (f.code == -2)
                throw std::bad_alloc();
            return f.code;
        }
    return ErrNone;
}

// Run once per depth. GoogleTest builds a new fixture for each test, so settings, failures and
// pixels do not carry over from one test to the next.
template <class D> class IterationTest : public ::testing::Test {
protected:
    using Pixel = typename D::Pixel;
    static constexpr int32_t kWidth = 512, kHeight = 257; // enough pixels for several slabs

    // Returns what the suite returns. It neither zeroes the destination nor clears data.failures;
    // both stay as the test left them.
    ErrCode run(int threads, const Rect* area = nullptr, PixelWorld* source = nullptr, int32_t base = 0,
                int32_t final = 0)
    {
        // Set before prepare() and the iteration, so that this run uses the requested count.
        host.settings.threads = threads;
        data.source = source;
        return mh::iterateSuiteOf<Pixel>().iterate(&host.prepare(), base, final, source, area, &data, &recordingKernel<Pixel>,
                                         destination.get());
    }
    // Visit counts here are small whole numbers, which float channels hold exactly as well.
    int visits(int32_t x, int32_t y) { return int(destination.template at<Pixel>(x, y).alpha); }
    // Row-order position, to compare with the first failure.
    static int64_t order(int32_t x, int32_t y) { return int64_t(y) * kWidth + x; }

    mh::Host host{&noEffect};
    mh::OwnedWorld destination{kWidth, kHeight, D::kFormat};
    KernelData data;
};
TYPED_TEST_SUITE(IterationTest, AllDepths);

TYPED_TEST(IterationTest, EveryPixelOnceWithTheSourcePixelWhereThereIsOne)
{
    using Pixel = typename TypeParam::Pixel;
    // Columns 400 to 511 and rows 200 to 256 have no source pixel, so both outcomes are exercised
    // in one run.
    mh::OwnedWorld source(400, 200, TypeParam::kFormat); // smaller: `in` is null beyond it
    for (const int threads : {1, 3, 0}) {
        SCOPED_TRACE(threads);
        // Without this the second thread count would find alpha at 2.
        ASSERT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, this->destination.get()), ErrNone);
        ASSERT_EQ(this->run(threads, nullptr, source.get()), ErrNone);
        for (int32_t y = 0; y < this->kHeight; ++y)
            for (int32_t x = 0; x < this->kWidth; ++x) {
                const Pixel& p = this->destination.template at<Pixel>(x, y);
                ASSERT_EQ(int(p.alpha), 1) << x << ", " << y;
                ASSERT_EQ(int(p.red), 1) << x << ", " << y;
                // With more threads a pixel may run on the caller or on a worker, so green is
                // settled only for one.
                if (threads == 1) {
                    ASSERT_EQ(int(p.green), 1) << "one thread is the calling thread";
                }
            }
    }
}

TYPED_TEST(IterationTest, OnlyTheAreaClippedToTheDestination)
{
    // One area lies wholly inside. The second clips to 512 × 3 pixels, the third to the 12 × 7
    // pixels of the bottom right corner.
    const Rect areas[] = {{10, 20, 500, 250}, {-5, -7, 600, 3}, {500, 250, 900, 900}};
    for (const Rect& area : areas)
        for (const int threads : {1, 0}) {
            ASSERT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, this->destination.get()), ErrNone);
            ASSERT_EQ(this->run(threads, &area), ErrNone);
            for (int32_t y = 0; y < this->kHeight; ++y)
                for (int32_t x = 0; x < this->kWidth; ++x) {
                    // Right and bottom are exclusive. The loops stay within the destination, so
                    // the clipping needs no term of its own.
                    const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                    ASSERT_EQ(this->visits(x, y), inside ? 1 : 0) << x << ", " << y;
                }
        }
}

// The result must not depend on scheduling: a thread that meets a later failure sooner must not
// decide the return value.
TYPED_TEST(IterationTest, ReturnsTheFirstFailureInRowOrderOnAnyThreadCount)
{
    // Listed out of order: the one at (3, 31) comes first in row order.
    this->data.failures = {{7, 200, 1003}, {100, 31, 1002}, {3, 31, 1001}, {500, 250, -1}};
    for (const int threads : {1, 4, 0}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, this->destination.get()), ErrNone);
        EXPECT_EQ(this->run(threads), 1001);
        // 31 × 512 + 3 = 15875. The others are at 15972, 102407 and 128500, the last one a throw
        // that must lose as well.
        const int64_t first = this->order(3, 31);
        for (int32_t y = 0; y < this->kHeight; ++y)
            for (int32_t x = 0; x < this->kWidth; ++x) {
                const int64_t at = this->order(x, y);
                // Everything up to and including the failure has run, as in a serial loop.
                if (at <= first) {
                    ASSERT_EQ(this->visits(x, y), 1) << x << ", " << y;
                } else if (threads == 1) {
                    // A single thread stops at the failure, so nothing after it is touched.
                    ASSERT_EQ(this->visits(x, y), 0) << x << ", " << y;
                } else {
                    // Other threads may already be past this point when the failure is found, so
                    // later pixels may have run, but not twice.
                    ASSERT_LE(this->visits(x, y), 1) << x << ", " << y;
                }
            }
    }
}

// The top rows, the first thread's run, cost far more than the rest: the threads done with their
// own runs take its slabs from the back. Each pixel is still run once, and a failure among those
// slabs is still the one returned when it comes first in row order.
TYPED_TEST(IterationTest, SlowRowsAreSharedAndStillRunOnceInRowOrder)
{
    // More than a quarter of the 257 rows, so with four threads an even share of about 64 rows is
    // slow throughout.
    this->data.slowRows = 80;
    struct Case {
        int threads;
        std::vector<Failure> failures;
        ErrCode expected;
    };
    // Each list starts with its earliest failure, which the check below relies on. In the last
    // case row 200 is quick and can fail long before row 79, yet 1006 must be returned.
    const Case cases[] = {{4, {}, ErrNone},
                          {0, {}, ErrNone},
                          {4, {{9, 60, 1005}, {2, 75, 1004}}, 1005},
                          {0, {{511, 79, 1006}, {0, 200, 1007}}, 1006}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.failures.size()) + " failures");
        this->data.failures = c.failures;
        ASSERT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, this->destination.get()), ErrNone);
        EXPECT_EQ(this->run(c.threads), c.expected);
        // Without failures the bound is the last pixel, 256 × 512 + 511 = 131583, so every pixel
        // must have run exactly once.
        const int64_t first = c.failures.empty() ? this->order(this->kWidth - 1, this->kHeight - 1)
                                                 : this->order(c.failures[0].x, c.failures[0].y);
        for (int32_t y = 0; y < this->kHeight; ++y)
            for (int32_t x = 0; x < this->kWidth; ++x) {
                if (this->order(x, y) <= first) {
                    ASSERT_EQ(this->visits(x, y), 1) << x << ", " << y;
                } else {
                    ASSERT_LE(this->visits(x, y), 1) << x << ", " << y;
                }
            }
    }
}

// An exception leaving a worker thread would end the process, so the host has to turn it into a
// code on whichever thread it is thrown. Only return values are checked, so the destination is not
// zeroed between runs.
TYPED_TEST(IterationTest, KernelExceptionsStayInTheHost)
{
    for (const int threads : {1, 0}) {
        this->data.failures = {{9, 100, -1}};
        EXPECT_EQ(this->run(threads), ErrBadCallbackParam);
        this->data.failures = {{9, 100, -2}};
        EXPECT_EQ(this->run(threads), ErrOutOfMemory);
        // An earlier plain failure still wins over a later throw.
        this->data.failures = {{9, 100, -1}, {0, 99, 77}};
        // (0, 99) is at 50688 in row order, ahead of the throw at 51209.
        EXPECT_EQ(this->run(threads), 77);
    }
}

TYPED_TEST(IterationTest, ProgressRunsFromBaseToFinal)
{
    std::vector<std::pair<int32_t, int32_t>> reports;
    // The callback appends without a lock, so this relies on reports arriving one at a time. The
    // scope is declared after the vector and so ends before it.
    mh::ProgressScope scope([&](int32_t current, int32_t final) { reports.emplace_back(current, final); });
    ASSERT_EQ(this->run(0, nullptr, nullptr, 5, 105), ErrNone);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().first, 5);
    EXPECT_EQ(reports.back().first, 105);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, 105);
        if (i > 0) {
            // Equal neighbours are allowed; only a step backwards is an error.
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
    }

    // A failed iteration never claims to be done.
    reports.clear();
    // The scope is still in force, so this run reports into the emptied vector.
    this->data.failures = {{0, 200, 5}};
    ASSERT_EQ(this->run(0, nullptr, nullptr, 5, 105), 5);
    for (const auto& [current, final] : reports)
        EXPECT_LT(current, 105);
}

// Each refused call spoils one argument of an otherwise good call. The suite is called directly
// because run() cannot pass a null InData, kernel or destination.
TYPED_TEST(IterationTest, BadCallsAreRefusedWithoutRunningTheKernel)
{
    using Pixel = typename TypeParam::Pixel;
    const auto& suite = mh::iterateSuiteOf<Pixel>();
    InData& in = this->host.prepare();
    void* user = &this->data;
    auto* kernel = &recordingKernel<Pixel>;
    PixelWorld* dst = this->destination.get();
    EXPECT_EQ(suite.iterate(nullptr, 0, 0, nullptr, nullptr, user, kernel, dst), ErrBadCallbackParam);
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, nullptr, user, nullptr, dst), ErrBadCallbackParam);
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, nullptr, user, kernel, nullptr), ErrBadCallbackParam);
    // Only left and right are the wrong way round; top and bottom are in order.
    const Rect inverted{5, 5, 4, 9};
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, &inverted, user, kernel, dst), ErrBadCallbackParam);
    mh::OwnedWorld otherDepth(4, 4, TypeParam::kFormat == kFormat8 ? kFormatFloat : kFormat8);
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, nullptr, user, kernel, otherDepth.get()), ErrBadCallbackParam);
    EXPECT_EQ(suite.iterate(&in, 0, 0, otherDepth.get(), nullptr, user, kernel, dst), ErrBadCallbackParam);
    // A copy of the record, so the real destination keeps its pixels. It claims a full size
    // without data and is refused, unlike the 0 × 0 world further down.
    PixelWorld hollow = *dst;
    hollow.data = nullptr;
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, nullptr, user, kernel, &hollow), ErrBadCallbackParam);
    for (int32_t y = 0; y < this->kHeight; ++y)
        for (int32_t x = 0; x < this->kWidth; ++x)
            ASSERT_EQ(this->visits(x, y), 0);

    // Nothing to do is no failure.
    const Rect empty{5, 5, 5, 9};
    // Left equals right: an area of no width is empty, not inverted.
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, &empty, user, kernel, dst), ErrNone);
    mh::OwnedWorld none(0, 0, TypeParam::kFormat);
    EXPECT_EQ(suite.iterate(&in, 0, 0, nullptr, nullptr, user, kernel, none.get()), ErrNone);
    // A source without pixels is no source.
    mh::OwnedWorld emptySource(0, 3, TypeParam::kFormat);
    EXPECT_EQ(this->run(2, nullptr, emptySource.get()), ErrNone);
    // Red was still 0 before this run, so 1 shows both that the kernel ran and that it was handed
    // null.
    EXPECT_EQ(int(this->destination.template at<Pixel>(0, 0).red), 1) << "in must be null";
}

// The ranges cover every index once, whatever the count, the least range and the thread count.
TEST(ParallelRanges, CoverEveryIndexOnce)
{
    struct Case {
        int threads;
        int64_t count, least;
    };
    // Includes a least range longer than the whole count (5 against 100), more threads than an
    // even split suits (15 over 37), and no indices at all.
    for (const Case c : {Case{1, 1000, 1}, Case{4, 1000, 1}, Case{0, 1000, 7}, Case{15, 37, 1}, Case{8, 5, 100},
                         Case{3, 100000, 1000}, Case{0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count));
        std::vector<std::atomic<int>> seen(std::size_t(c.count));
        // Starts at the full count, which is the right answer when a single range covers
        // everything.
        std::atomic<int64_t> shortest{c.count};
        std::atomic<int> ranges{0};
        auto body = [&](int64_t first, int64_t last) {
            ++ranges;
            // The final range takes what is left over and may be shorter than the least, so it is
            // not measured.
            if (last < c.count)
                shortest = std::min<int64_t>(shortest, last - first);
            for (int64_t i = first; i < last; ++i)
                ++seen[std::size_t(i)];
        };
        mh::parallelRanges(c.threads, c.count, c.least, body);
        for (int64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[std::size_t(i)], 1) << i;
        // For 5 indices with a least of 100 the bound is 5, not 100.
        EXPECT_GE(shortest, std::min(c.least, c.count));
        // With a count of zero the body must not be called even once.
        EXPECT_EQ(ranges > 0, c.count > 0);
    }
}

// More borrowers at once than the pool has slots: those without one work alone, and every one
// still covers its own indices once.
TEST(ParallelRanges, ManyBorrowersAtOnce)
{
    constexpr int kBorrowers = 48;
    constexpr int64_t kCount = 2000;
    std::vector<std::vector<std::atomic<int>>> seen(kBorrowers);
    // Atomics cannot be copied, so each row is built on its own and moved into place.
    for (auto& s : seen)
        s = std::vector<std::atomic<int>>(std::size_t(kCount));
    std::vector<std::thread> borrowers;
    // The index is captured by value, since the loop moves on while the threads run; each borrower
    // counts only in its own row.
    for (int b = 0; b < kBorrowers; ++b)
        borrowers.emplace_back([&, b] {
            auto body = [&](int64_t first, int64_t last) {
                // Long enough that the borrowers overlap in time.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (int64_t i = first; i < last; ++i)
                    ++seen[std::size_t(b)][std::size_t(i)];
            };
            for (int round = 0; round < 3; ++round)
                mh::parallelRanges(4, kCount, 1, body);
        });
    // All borrowers must be finished before the counts are read.
    for (std::thread& t : borrowers)
        t.join();
    // Three rounds over the same indices give 3 each; a lost range would show less, a repeated one
    // more.
    for (int b = 0; b < kBorrowers; ++b)
        for (int64_t i = 0; i < kCount; ++i)
            ASSERT_EQ(seen[std::size_t(b)][std::size_t(i)], 3) << "borrower " << b << ", index " << i;
}

} // namespace
} // namespace lw::test
