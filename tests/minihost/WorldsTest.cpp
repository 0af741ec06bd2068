/*
 * Checks pixel worlds at two levels. The typed tests run at each depth in AllDepths and pin the
 * storage that OwnedWorld builds: aligned rows, zeroed padding, the chosen fill and the record
 * describing it all. The WorldSuiteTest cases go through the suite's function table with a
 * TestHost, whose worldLog counts worlds created, disposed or mismatched while its worlds member
 * holds the storage. The two are checked separately, because freeing storage must not hide a world
 * that was never disposed.
 */
#include "Depths.h"

#include "minihost/Worlds.h"
#include "tests/hostkit/TestHost.h"
#include "tests/hostkit/WorldLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace lw::test {
namespace {

// TestHost is constructed with an entry point; this one ignores its arguments and reports success,
// as the suite tests use only the host's world bookkeeping.
ErrCode noEffect(int32_t, InData*, OutData*, ParamDef**, PixelWorld*, void*) { return ErrNone; }

template <class D> class WorldTest : public ::testing::Test {
};
TYPED_TEST_SUITE(WorldTest, AllDepths);

TYPED_TEST(WorldTest, RecordDescribesAlignedPaddedZeroedStorage)
{
    using Pixel = typename TypeParam::Pixel;
    for (const int32_t width : {1, 5, 16, 17, 100}) {
        SCOPED_TRACE(width);
        mh::OwnedWorld w(width, 3, TypeParam::kFormat);
        const PixelWorld& r = w.world();
        EXPECT_EQ(r.width, width);
        EXPECT_EQ(r.height, 3);
        EXPECT_EQ(r.rowBytes % mh::kRowAlignment, 0);
        // Together with the multiple checked above, these two bounds admit exactly one stride: the
        // smallest multiple of kRowAlignment that holds the row. One needless extra block of
        // padding would fail the upper bound.
        EXPECT_GE(r.rowBytes, width * int32_t(sizeof(Pixel)));
        EXPECT_LT(r.rowBytes, width * int32_t(sizeof(Pixel)) + mh::kRowAlignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.data) % mh::kRowAlignment, 0u);
        EXPECT_EQ(r.extent.left, 0);
        EXPECT_EQ(r.extent.top, 0);
        EXPECT_EQ(r.extent.right, width);
        EXPECT_EQ(r.extent.bottom, 3);
        EXPECT_EQ(PixelFormat(r.hostFields[0]), TypeParam::kFormat);
        // Only the 16-bit flag is looked at. Float worlds must leave it clear just as 8-bit ones
        // do, so the flag cannot tell those two apart; the format code in hostFields[0] does.
        EXPECT_EQ(r.flags & kWorldFlag16, TypeParam::kFormat == kFormat16 ? kWorldFlag16 : 0);
        EXPECT_EQ(mh::formatOf(r), TypeParam::kFormat);
        for (int32_t y = 0; y < 3; ++y) {
            // The stride counts bytes, so the expected address is worked out on byte pointers.
            EXPECT_EQ(reinterpret_cast<std::byte*>(w.template row<Pixel>(y)),
                      static_cast<std::byte*>(r.data) + y * r.rowBytes);
            for (int32_t x = 0; x < width; ++x)
                EXPECT_EQ(w.template at<Pixel>(x, y), Pixel{});
        }
    }
}

TYPED_TEST(WorldTest, ZeroSizedWorldsHaveNoPixels)
{
    // One zero dimension is enough to leave no storage, yet the record keeps the other: 0 by 4
    // still reports height 4.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
        mh::OwnedWorld w(width, height, TypeParam::kFormat);
        EXPECT_EQ(w.world().data, nullptr);
        EXPECT_EQ(w.width(), width);
        EXPECT_EQ(w.height(), height);
        EXPECT_FALSE(mh::hasPixels(w.get()));
    }
}

TYPED_TEST(WorldTest, NanFillMarksOnlyFloatWorlds)
{
    using Pixel = typename TypeParam::Pixel;
    mh::OwnedWorld w(3, 2, TypeParam::kFormat, mh::WorldFill::nan);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const Pixel& p = w.template at<Pixel>(x, y);
            // NaN compares unequal even to itself, so the float branch asks isnan of each channel.
            // Integer channels have no NaN, and there this fill must leave zeros.
            if constexpr (std::is_same_v<Pixel, PixelF32>) {
                EXPECT_TRUE(std::isnan(p.alpha) && std::isnan(p.red) && std::isnan(p.green) && std::isnan(p.blue));
            } else {
                EXPECT_EQ(p, Pixel{});
            }
        }
}

// A world large enough to be set on several threads: every pixel as asked, every padding byte zero,
// on any thread count. The heap is dirtied first, so that storage handed out again shows any byte
// the world leaves unset.
TYPED_TEST(WorldTest, LargeWorldsAreSetWholeOnManyThreads)
{
    using Pixel = typename TypeParam::Pixel;
    constexpr int32_t kWidth = 701, kHeight = 397; // rows with padding at every depth
    for (const mh::WorldFill fill : {mh::WorldFill::zero, mh::WorldFill::nan, mh::WorldFill::unset})
        for (const int threads : {1, 4, 0}) {
            // Packs both loop variables into one number: the last two digits are the thread count,
            // the rest is the fill.
            SCOPED_TRACE(int(fill) * 100 + threads);
            {
                // The inner scope frees this world before the next is made at the same size and
                // format, so the allocator can hand back the block full of 0xA5. The memset covers
                // rowBytes, not just the pixels, to dirty the padding too.
                mh::OwnedWorld dirty(kWidth, kHeight, TypeParam::kFormat, mh::WorldFill::unset);
                std::memset(dirty.world().data, 0xA5, std::size_t(dirty.world().rowBytes) * kHeight);
            }
            mh::OwnedWorld w(kWidth, kHeight, TypeParam::kFormat, fill, threads);
            const PixelWorld& r = w.world();
            const std::size_t pixelBytes = std::size_t(kWidth) * sizeof(Pixel);
            for (int32_t y = 0; y < kHeight; ++y) {
                const auto* row = static_cast<const unsigned char*>(r.data) + std::size_t(y) * std::size_t(r.rowBytes);
                for (std::size_t b = pixelBytes; b < std::size_t(r.rowBytes); ++b)
                    ASSERT_EQ(row[b], 0) << "padding of row " << y;
                // An unset fill promises nothing about the pixels, so only its padding can be
                // checked.
                if (fill == mh::WorldFill::unset)
                    continue;
                for (int32_t x = 0; x < kWidth; ++x) {
                    const Pixel& p = w.template at<Pixel>(x, y);
                    if constexpr (std::is_same_v<Pixel, PixelF32>) {
                        // At integer depths a NaN fill skips this branch and must pass the zero
                        // check below.
                        if (fill == mh::WorldFill::nan) {
                            ASSERT_TRUE(std::isnan(p.alpha) && std::isnan(p.blue)) << x << ", " << y;
                            continue;
                        }
                    }
                    ASSERT_EQ(p, Pixel{}) << x << ", " << y;
                }
            }
        }
}

TEST(OwnedWorld, TypedAccessIsChecked)
{
    mh::OwnedWorld w(2, 2, kFormat16);
    // The pixel type must match the world's format, and row 2 is the first one past a height of 2.
    // The casts to void discard results that are wanted only for their throw.
    EXPECT_THROW((void)w.row<Pixel8>(0), std::logic_error);
    EXPECT_THROW((void)w.row<Pixel16>(2), std::logic_error);
    EXPECT_THROW((void)w.at<Pixel16>(-1, 0), std::logic_error);
    // std::invalid_argument derives from std::logic_error, so the checks above would accept either
    // type, while construction must throw this narrower one.
    EXPECT_THROW(mh::OwnedWorld(-1, 2, kFormat8), std::invalid_argument);
    EXPECT_THROW(mh::OwnedWorld(2, 2, kFormatBad), std::invalid_argument);
}

TEST(OwnedWorld, MoveKeepsThePixelsAndEmptiesTheSource)
{
    mh::OwnedWorld a(4, 4, kFormat8);
    a.at<Pixel8>(3, 3) = Pixel8{1, 2, 3, 4};
    void* data = a.world().data;
    mh::OwnedWorld b(std::move(a));
    // The same address shows that the storage changed hands and was not copied, so pointers into
    // the pixels survive a move.
    EXPECT_EQ(b.world().data, data);
    EXPECT_EQ(b.at<Pixel8>(3, 3), (Pixel8{1, 2, 3, 4}));
    EXPECT_EQ(a.world().data, nullptr);
    EXPECT_EQ(a.width(), 0);
    // A moved-from world must still accept an assignment.
    a = std::move(b);
    EXPECT_EQ(a.world().data, data);
}

TEST(FormatOf, FallsBackOnFlagsAndRefusesUnknownCodes)
{
    PixelWorld w{};
    // With a zero format code the flags decide: none set means 8 bits.
    EXPECT_EQ(mh::formatOf(w), kFormat8);
    w.flags = kWorldFlag16;
    EXPECT_EQ(mh::formatOf(w), kFormat16);
    // The 16-bit flag is still set here, so this shows that a known code outranks the flags.
    w.hostFields[0] = intptr_t(kFormatFloat);
    EXPECT_EQ(mh::formatOf(w), kFormatFloat);
    w.hostFields[0] = intptr_t(kFormatBad);
    EXPECT_EQ(mh::formatOf(w), kFormatBad);
    // The low 32 bits are still those of kFormat8. A check that narrowed the field before
    // comparing would accept this code, so the whole intptr_t has to count.
    w.hostFields[0] = intptr_t(kFormat8) | (intptr_t(1) << 40);
    EXPECT_EQ(mh::formatOf(w), kFormatBad);
}

// Each test gets a fresh host, so its counts start from zero; the suite itself is shared by
// reference.
class WorldSuiteTest : public ::testing::Test {
protected:
    hk::TestHost host{&noEffect};
    const WorldSuite2& suite = hk::worldSuite();
};

TEST_F(WorldSuiteTest, NewAndDisposeAreCounted)
{
    PixelWorld a{}, b{};
    ASSERT_EQ(suite.newWorld(&host, 10, 6, 0, kFormat16, &a), ErrNone);
    ASSERT_EQ(suite.newWorld(&host, 3, 2, 0, kFormatFloat, &b), ErrNone);
    EXPECT_EQ(host.worldLog.created(), 2);
    EXPECT_EQ(host.worldLog.outstanding(), 2);
    EXPECT_EQ(a.width, 10);
    EXPECT_EQ(a.height, 6);
    EXPECT_NE(a.data, nullptr);
    EXPECT_EQ(a.flags & kWorldFlag16, kWorldFlag16);
    EXPECT_EQ(a.rowBytes % mh::kRowAlignment, 0);

    // Starts out as the bad format, so that a call that succeeds without writing its result is
    // caught.
    PixelFormat format = kFormatBad;
    EXPECT_EQ(suite.pixelFormat(&a, &format), ErrNone);
    EXPECT_EQ(format, kFormat16);
    EXPECT_EQ(suite.pixelFormat(&b, &format), ErrNone);
    EXPECT_EQ(format, kFormatFloat);

    // Disposal clears the data pointer in the record it is given. This copy keeps the old address,
    // as a caller's stale record would.
    PixelWorld copyOfA = a;
    EXPECT_EQ(suite.disposeWorld(&host, &a), ErrNone);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(host.worldLog.disposed(), 1);
    EXPECT_EQ(host.worldLog.outstanding(), 1);
    // A second disposal of the same world is refused and changes no count but the mismatches.
    EXPECT_EQ(suite.disposeWorld(&host, &copyOfA), ErrBadCallbackParam);
    EXPECT_EQ(host.worldLog.disposed(), 1);
    EXPECT_EQ(host.worldLog.mismatched(), 1);
    EXPECT_EQ(suite.disposeWorld(&host, &b), ErrNone);
    EXPECT_EQ(host.worldLog.outstanding(), 0);
    EXPECT_EQ(host.worlds.held(), 0);
}

TEST_F(WorldSuiteTest, WorldsOfAnotherHostOrOfNoHostAreRefused)
{
    hk::TestHost other{&noEffect};
    PixelWorld w{};
    ASSERT_EQ(suite.newWorld(&other, 2, 2, 0, kFormat8, &w), ErrNone);
    // A refusal must release nothing: the world stays outstanding at its own host, which can still
    // dispose of it further down.
    EXPECT_EQ(suite.disposeWorld(&host, &w), ErrBadCallbackParam);
    EXPECT_EQ(other.worldLog.outstanding(), 1);
    mh::OwnedWorld own(2, 2, kFormat8);
    EXPECT_EQ(suite.disposeWorld(&host, own.get()), ErrBadCallbackParam);
    // One mismatch for the other host's world and one for the OwnedWorld, which no suite call
    // made.
    EXPECT_EQ(host.worldLog.mismatched(), 2);
    EXPECT_EQ(suite.disposeWorld(&other, &w), ErrNone);
    EXPECT_EQ(suite.newWorld(nullptr, 2, 2, 0, kFormat8, &w), ErrBadCallbackParam);
    EXPECT_EQ(suite.disposeWorld(&host, nullptr), ErrBadCallbackParam);
}

TEST_F(WorldSuiteTest, BadRequestsAndRefusalsMakeNoWorld)
{
    PixelWorld w{};
    EXPECT_EQ(suite.newWorld(&host, -1, 2, 0, kFormat8, &w), ErrBadCallbackParam);
    EXPECT_EQ(suite.newWorld(&host, 2, 2, 0, kFormatBad, &w), ErrBadCallbackParam);
    EXPECT_EQ(suite.newWorld(&host, 2, 2, 0, kFormat8, nullptr), ErrBadCallbackParam);
    // Far more than any frame: refused as out of memory, not attempted.
    EXPECT_EQ(suite.newWorld(&host, 30000, 30000, 0, kFormatFloat, &w), ErrOutOfMemory);
    EXPECT_EQ(w.data, nullptr);
    // Makes an otherwise valid request fail with the chosen error.
    host.worldLog.refuseWith = ErrOutOfMemory;
    EXPECT_EQ(suite.newWorld(&host, 2, 2, 0, kFormat8, &w), ErrOutOfMemory);
    EXPECT_EQ(host.worldLog.created(), 0);

    // Starts out valid, so the check below proves that a refused call overwrites it with
    // kFormatBad.
    PixelFormat format = kFormat8;
    EXPECT_EQ(suite.pixelFormat(nullptr, &format), ErrBadCallbackParam);
    EXPECT_EQ(format, kFormatBad);
    EXPECT_EQ(suite.pixelFormat(&w, nullptr), ErrBadCallbackParam);
}

TEST_F(WorldSuiteTest, ZeroSizedWorldsComeAndGo)
{
    PixelWorld w{};
    ASSERT_EQ(suite.newWorld(&host, 0, 7, 0, kFormatFloat, &w), ErrNone);
    EXPECT_EQ(w.data, nullptr);
    EXPECT_EQ(w.height, 7);
    // The data pointer was null from the start, so disposal cannot take a null pointer as the sign
    // of a world already disposed.
    EXPECT_EQ(suite.disposeWorld(&host, &w), ErrNone);
    EXPECT_EQ(host.worldLog.outstanding(), 0);
}

TEST_F(WorldSuiteTest, NanFillReachesSuiteWorlds)
{
    host.worldLog.nanFillFloat = true;
    PixelWorld w{};
    ASSERT_EQ(suite.newWorld(&host, 2, 2, 0, kFormatFloat, &w), ErrNone);
    // Looks at the last pixel of the last row, so a fill that stopped early would show.
    EXPECT_TRUE(std::isnan(mh::pixelRow<PixelF32>(w, 1)[1].red));
    EXPECT_EQ(suite.disposeWorld(&host, &w), ErrNone);
}

TEST_F(WorldSuiteTest, ReclaimFreesLeftoversButStillCountsThem)
{
    PixelWorld w{};
    ASSERT_EQ(suite.newWorld(&host, 8, 8, 0, kFormat8, &w), ErrNone);
    host.worlds.reclaim();
    EXPECT_EQ(host.worlds.held(), 0);
    // Reclaiming drops the storage but is no disposal: the world still counts as outstanding, and
    // a late disposal is refused.
    EXPECT_EQ(host.worldLog.outstanding(), 1);
    EXPECT_EQ(suite.disposeWorld(&host, &w), ErrBadCallbackParam);
}

} // namespace
} // namespace lw::test
