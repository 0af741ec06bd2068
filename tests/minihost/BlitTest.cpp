/*
 * Checks the host's copyWorld and fillWorld with sources whose pixels are computed from their
 * coordinates, so that a pixel landing in the wrong place compares unequal. The typed tests run
 * for each depth in AllDepths and cover exact copies, rectangles, scaling, overlap, fills, refused
 * arguments and work split among threads; the last test converts between depths. Expected values
 * are worked out in the tests themselves. Most calls pass null for the host, while the thread test
 * passes a real one to vary its thread count.
 */
#include "Depths.h"

#include "minihost/Blit.h"
#include "minihost/Host.h"
#include "minihost/Worlds.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace lw::test {
namespace {

template <class D> class BlitTest : public ::testing::Test {
protected:
    using Pixel = typename D::Pixel;

    // A world whose every pixel tells where it came from.
    static mh::OwnedWorld numbered(int32_t width, int32_t height)
    {
        mh::OwnedWorld w(width, height, D::kFormat);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                w.template at<Pixel>(x, y) = mark(x, y);
        return w;
    }
    // A step of 1/64 is about four 8-bit levels, so neighbouring pixels differ at every depth.
    // Coordinates up to 64 stay within 0..1.
    static Pixel mark(int32_t x, int32_t y) { return pixelOf<D>(1, x / 64.0, y / 64.0, 0.5); }
    // The grey the tests fill with, at this depth by the documented conversion.
    static Pixel filler()
    {
        // At 16 bits the sum is 2097280 / 255 = 8224.6, cut to 8224. Adding 128, about half the
        // divisor, makes the cut round to nearest.
        if constexpr (std::is_same_v<Pixel, Pixel8>)
            return Pixel8{64, 64, 64, 64};
        else if constexpr (std::is_same_v<Pixel, Pixel16>)
            return Pixel16{8224, 8224, 8224, 8224}; // (64 × 32768 + 128) / 255
        else
            return PixelF32{64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 64 / 255.0f};
    }
};
TYPED_TEST_SUITE(BlitTest, AllDepths);

TYPED_TEST(BlitTest, SameSizeCopyIsExact)
{
    using Pixel = typename TypeParam::Pixel;
    auto src = this->numbered(19, 7);
    mh::OwnedWorld dst(19, 7, TypeParam::kFormat);
    // Null rectangles stand for the whole of each world.
    ASSERT_EQ(mh::copyWorld(nullptr, src.get(), dst.get(), nullptr, nullptr), ErrNone);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 19; ++x)
            ASSERT_EQ(dst.template at<Pixel>(x, y), src.template at<Pixel>(x, y));
}

TYPED_TEST(BlitTest, RectanglesPlaceThePixelsAndReadZeroOutsideTheSource)
{
    using Pixel = typename TypeParam::Pixel;
    auto src = this->numbered(6, 5);
    mh::OwnedWorld dst(8, 8, TypeParam::kFormat);
    ASSERT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, dst.get()), ErrNone);
    const Pixel8 grey{64, 64, 64, 64};
    // The grey background tells pixels the copy never touched from those it set to zero.
    ASSERT_EQ(mh::fillWorld(nullptr, &grey, nullptr, dst.get()), ErrNone);
    // Source columns 4..7 (6 and 7 lie outside it) of rows 1..3, to destination (1, 6)..(5, 9): the
    // last row falls off the destination.
    const Rect s{4, 1, 8, 4}, d{1, 6, 5, 9};
    ASSERT_EQ(mh::copyWorld(nullptr, src.get(), dst.get(), &s, &d), ErrNone);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 6;
            // Undoes the offset between the two rectangles. Destination (1, 6) reads source (4,
            // 1), while (3, 7) would read (6, 2), past the last source column 5, so zero is
            // expected there.
            const int32_t sx = x - 1 + 4, sy = y - 6 + 1;
            const Pixel expected = !inside ? this->filler() : sx < 6 ? this->mark(sx, sy) : Pixel{};
            EXPECT_EQ(dst.template at<Pixel>(x, y), expected) << x << ", " << y;
        }
}

TYPED_TEST(BlitTest, DifferentSizesScaleByNearestPixelCentre)
{
    using Pixel = typename TypeParam::Pixel;
    auto src = this->numbered(4, 3);
    mh::OwnedWorld dst(8, 2, TypeParam::kFormat);
    ASSERT_EQ(mh::copyWorld(nullptr, src.get(), dst.get(), nullptr, nullptr), ErrNone);
    // Columns double (centre x + 0.5 maps to (x + 0.5) / 2); rows 3 -> 2 pick the source rows under
    // the centres 0.75 and 2.25: rows 0 and 2.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(dst.template at<Pixel>(x, y), this->mark(x / 2, y * 2)) << x << ", " << y;
    mh::OwnedWorld small(2, 3, TypeParam::kFormat);
    // Halving the width puts the centres 0.5 and 1.5 at 1.0 and 3.0, exactly on the border between
    // two source pixels. The right-hand one is taken, hence columns 1 and 3.
    ASSERT_EQ(mh::copyWorld(nullptr, src.get(), small.get(), nullptr, nullptr), ErrNone);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(small.template at<Pixel>(0, y), this->mark(1, y));
        EXPECT_EQ(small.template at<Pixel>(1, y), this->mark(3, y));
    }
}

TYPED_TEST(BlitTest, CopyOntoItselfReadsTheOriginal)
{
    using Pixel = typename TypeParam::Pixel;
    auto w = this->numbered(6, 2);
    const Rect s{0, 0, 5, 2}, d{1, 0, 6, 2};
    // Columns 0..4 move to 1..5 of the same world. A plain left-to-right copy in place would smear
    // column 0 along the row; instead each pixel must hold its original left neighbour. Column 0
    // lies outside the destination and stays.
    ASSERT_EQ(mh::copyWorld(nullptr, w.get(), w.get(), &s, &d), ErrNone);
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(w.template at<Pixel>(0, y), this->mark(0, y));
        for (int32_t x = 1; x < 6; ++x)
            EXPECT_EQ(w.template at<Pixel>(x, y), this->mark(x - 1, y));
    }
}

TYPED_TEST(BlitTest, FillConvertsTheColourAndHonoursTheRectangle)
{
    using Pixel = typename TypeParam::Pixel;
    mh::OwnedWorld w(5, 4, TypeParam::kFormat);
    // Four different channel values make a swapped channel show. At 16 bits, 128 gives 4194432 /
    // 255 = 16448.75, cut to 16448.
    const Pixel8 colour{255, 128, 51, 1};
    Pixel expected{};
    if constexpr (std::is_same_v<Pixel, Pixel8>)
        expected = colour;
    else if constexpr (std::is_same_v<Pixel, Pixel16>)
        expected = Pixel16{32768, 16448, 6554, 129}; // (c × 32768 + 128) / 255
    else
        expected = PixelF32{1.0f, 128 / 255.0f, 51 / 255.0f, 1 / 255.0f};
    ASSERT_EQ(mh::fillWorld(nullptr, &colour, nullptr, w.get()), ErrNone);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            ASSERT_EQ(w.template at<Pixel>(x, y), expected);
    // A rectangle reaching past the world is clipped; no colour is the zero pixel.
    const Rect r{3, -2, 9, 2};
    // Of this rectangle only columns 3..4 and rows 0..1 lie in the world. Those four pixels become
    // zero, and the other sixteen must keep the colour of the first fill.
    ASSERT_EQ(mh::fillWorld(nullptr, nullptr, &r, w.get()), ErrNone);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(w.template at<Pixel>(x, y), x >= 3 && y < 2 ? Pixel{} : expected) << x << ", " << y;
}

TYPED_TEST(BlitTest, EmptyWorldsAndBadArguments)
{
    mh::OwnedWorld none(0, 3, TypeParam::kFormat);
    auto src = this->numbered(2, 2);
    // Zero width makes a world empty even though its height is 3. Filling it, or copying to or
    // from it, succeeds.
    EXPECT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, none.get()), ErrNone);
    EXPECT_EQ(mh::copyWorld(nullptr, src.get(), none.get(), nullptr, nullptr), ErrNone);
    EXPECT_EQ(mh::copyWorld(nullptr, none.get(), src.get(), nullptr, nullptr), ErrNone);

    // The right edge 1 lies before the left edge 2. Such a rectangle is refused, unlike one that
    // merely reaches outside the world.
    const Rect inverted{2, 0, 1, 2};
    EXPECT_EQ(mh::fillWorld(nullptr, nullptr, &inverted, src.get()), ErrBadCallbackParam);
    EXPECT_EQ(mh::copyWorld(nullptr, src.get(), src.get(), &inverted, nullptr), ErrBadCallbackParam);
    EXPECT_EQ(mh::copyWorld(nullptr, nullptr, src.get(), nullptr, nullptr), ErrBadCallbackParam);
    EXPECT_EQ(mh::copyWorld(nullptr, src.get(), nullptr, nullptr, nullptr), ErrBadCallbackParam);
    EXPECT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, nullptr), ErrBadCallbackParam);
    // A world that claims pixels but has no data cannot be written.
    PixelWorld hollow = src.world();
    // Only this copy of the record changes; src still owns its pixels.
    hollow.data = nullptr;
    EXPECT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, &hollow), ErrBadCallbackParam);
    PixelWorld bad = src.world();
    // The format is marked bad through the first host field, which leaves the fill no depth to
    // write in.
    bad.hostFields[0] = intptr_t(kFormatBad);
    EXPECT_EQ(mh::fillWorld(nullptr, nullptr, nullptr, &bad), ErrBadCallbackParam);
}

// Gives the host an entry that does nothing, as the test below needs the host only for its thread
// setting.
ErrCode noEffect(int32_t, InData*, OutData*, ParamDef**, PixelWorld*, void*) { return ErrNone; }

// Worlds large enough to be split among threads: each row band lands in its place, scaled or
// not, converted or not, whatever the host's thread count; the copy onto itself still reads the
// original.
TYPED_TEST(BlitTest, LargeCopiesAndFillsAreTheSameOnEveryThreadCount)
{
    using Pixel = typename TypeParam::Pixel;
    // Every pixel tells where it came from, within the channels' range.
    const auto mark = [](int32_t x, int32_t y) {
        // These worlds exceed 64 pixels a side, so the first two fractions repeat and the last
        // value numbers the 64 × 64 tile. Pixel (130, 70) gives 2/64, 6/64 and (2 * 8 + 1) / 128.
        // Rows span tiles 0..7, so the factor 8 keeps tile numbers apart, and the largest, 9 * 8 +
        // 7 = 79, stays below 128.
        return pixelOf<TypeParam>(1, (x % 64) / 64.0, (y % 64) / 64.0, (x / 64 * 8 + y / 64) / 128.0);
    };
    mh::OwnedWorld src(611, 467, TypeParam::kFormat);
    for (int32_t y = 0; y < 467; ++y)
        for (int32_t x = 0; x < 611; ++x)
            src.template at<Pixel>(x, y) = mark(x, y);
    mh::Host host(&noEffect);
    for (const int threads : {1, 3, 0}) {
        SCOPED_TRACE(threads);
        host.settings.threads = threads;
        // Made anew for each thread count, since the steps below alter same. The scaled world
        // shrinks the width and stretches the height, so both directions are covered at once.
        mh::OwnedWorld same(611, 467, TypeParam::kFormat), scaled(400, 900, TypeParam::kFormat);
        ASSERT_EQ(mh::copyWorld(&host, src.get(), same.get(), nullptr, nullptr), ErrNone);
        ASSERT_EQ(mh::copyWorld(&host, src.get(), scaled.get(), nullptr, nullptr), ErrNone);
        for (int32_t y = 0; y < 467; ++y)
            for (int32_t x = 0; x < 611; ++x)
                ASSERT_EQ(same.template at<Pixel>(x, y), src.template at<Pixel>(x, y)) << x << ", " << y;
        // The expected source column is (x + 0.5) * 611 / 400, written in whole numbers so that no
        // float rounding enters. Column 399 gives 799 * 611 / 800 = 610.2, so 610, the last source
        // column; row 899 likewise gives 466.
        for (int32_t y = 0; y < 900; ++y)
            for (int32_t x = 0; x < 400; ++x)
                ASSERT_EQ(scaled.template at<Pixel>(x, y), mark((2 * x + 1) * 611 / 800, (2 * y + 1) * 467 / 1800))
                    << x << ", " << y;

        const Rect down{0, 0, 611, 466}, shifted{0, 1, 611, 467};
        // Moves every row but the last down by one within the same world. Where two bands meet,
        // the row one thread reads is a row another writes, so an unbuffered copy could pick up a
        // changed row.
        ASSERT_EQ(mh::copyWorld(&host, same.get(), same.get(), &down, &shifted), ErrNone);
        for (int32_t y = 1; y < 467; ++y)
            ASSERT_EQ(same.template at<Pixel>(300, y), src.template at<Pixel>(300, y - 1)) << y;

        const Pixel8 grey{64, 64, 64, 64};
        const Rect band{5, 3, 600, 460};
        ASSERT_EQ(mh::fillWorld(&host, &grey, &band, same.get()), ErrNone);
        for (int32_t y = 0; y < 467; ++y)
            for (int32_t x = 0; x < 611; x += 5) {
                // The step of 5 keeps the loop short yet meets both side edges: x = 5 and 595 are
                // inside, 0 and 600 outside.
                const bool inside = x >= 5 && x < 600 && y >= 3 && y < 460;
                if (inside) {
                    ASSERT_EQ(same.template at<Pixel>(x, y), this->filler()) << x << ", " << y;
                } else if (y > 0) {
                    // Outside the band the shifted copy must remain, so row y holds source row y -
                    // 1. Row 0 has no row above it to compare with.
                    ASSERT_EQ(same.template at<Pixel>(x, y), src.template at<Pixel>(x, y - 1)) << x << ", " << y;
                }
            }
    }
}

TEST(BlitConversion, CopyConvertsBetweenDepths)
{
    mh::OwnedWorld w8(2, 1, kFormat8);
    w8.at<Pixel8>(0, 0) = Pixel8{255, 128, 1, 0};
    w8.at<Pixel8>(1, 0) = Pixel8{0, 51, 254, 127};
    mh::OwnedWorld w16(2, 1, kFormat16), wf(2, 1, kFormatFloat), back8(2, 1, kFormat8);
    ASSERT_EQ(mh::copyWorld(nullptr, w8.get(), w16.get(), nullptr, nullptr), ErrNone);
    EXPECT_EQ(w16.at<Pixel16>(0, 0), (Pixel16{32768, 16448, 129, 0}));
    ASSERT_EQ(mh::copyWorld(nullptr, w8.get(), wf.get(), nullptr, nullptr), ErrNone);
    EXPECT_EQ(wf.at<PixelF32>(1, 0), (PixelF32{0.0f, 51 / 255.0f, 254 / 255.0f, 127 / 255.0f}));
    // Every 8-bit value survives the way through 16 bits and through float.
    for (const PixelWorld* via : {w16.get(), wf.get()}) {
        // copyWorld takes its source as a non-const pointer, hence the cast. As an example, 127
        // becomes 16320 at 16 bits, and 16320 * 255 / 32768 = 127.002 rounds back to 127.
        ASSERT_EQ(mh::copyWorld(nullptr, const_cast<PixelWorld*>(via), back8.get(), nullptr, nullptr), ErrNone);
        EXPECT_EQ(back8.at<Pixel8>(0, 0), w8.at<Pixel8>(0, 0));
        EXPECT_EQ(back8.at<Pixel8>(1, 0), w8.at<Pixel8>(1, 0));
    }
    // Float beyond 0..1, and NaN, is clamped on the way to integers.
    wf.at<PixelF32>(0, 0) = PixelF32{2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    // 2.0 stops at 32768, -1.0 and NaN become 0, and 0.5 is exactly 16384. NaN needs its own care
    // because ordinary comparisons with it are false and converting it to an integer is undefined.
    ASSERT_EQ(mh::copyWorld(nullptr, wf.get(), w16.get(), nullptr, nullptr), ErrNone);
    EXPECT_EQ(w16.at<Pixel16>(0, 0), (Pixel16{32768, 0, 0, 16384}));
}

} // namespace
} // namespace lw::test
