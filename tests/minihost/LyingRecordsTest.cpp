// The host's own samplers, copy and fill, handed world records that do not hold together: each
// refuses with 516 before it touches a pixel. Every world is a record over a buffer of exactly
// |rowBytes| × height bytes, so a service that trusts the record reads or writes past the buffer.
#include "Depths.h"

#include "host/Units.h"
#include "minihost/Blit.h"
#include "minihost/Sampling.h"
#include "minihost/Worlds.h"
#include "tests/support/HostWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lw::test {
namespace {

constexpr int32_t kWidth = 6;
constexpr int32_t kHeight = 4;
constexpr Fixed kPixel = kFixedOne;

struct Lie {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t rowBytes; ///< in pixels of the depth, plus `extraBytes`
    int32_t extraBytes;
    int32_t data = 0; ///< bytes the data pointer is moved on; the buffer gets a row more for it
};

const Lie kLies[] = {
    {"rows a pixel short", kWidth, kHeight, kWidth - 1, 0},
    {"rows a byte short", kWidth, kHeight, kWidth, -1},
    {"rows of no bytes", kWidth, kHeight, 0, 0},
    // This host's worlds run top-down; it reads no record whose rows run backwards.
    {"rows running backwards", kWidth, kHeight, -kWidth, 0},
    {"negative width", -kWidth, kHeight, kWidth, 0},
    {"negative height", kWidth, -kHeight, kWidth, 0},
    // A channel of one byte is never misaligned, so 8-bit worlds read these as they are.
    {"rows off a channel's size", kWidth, kHeight, kWidth + 1, 1},
    {"data off a channel's size", kWidth, kHeight, kWidth, 0, 1},
};

// Whether the lie is one at this depth.
template <class Pixel> bool lieAt(const Lie& lie)
{
    const bool misaligned = lie.data % 2 != 0 || (lie.extraBytes != 0 && lie.rowBytes > kWidth);
    return !misaligned || sizeof(Pixel) > 4;
}

template <class D> class LyingRecordsTest : public ::testing::Test {
protected:
    using Pixel = typename D::Pixel;

    static HostWorld lyingWorld(const Lie& lie)
    {
        const int32_t rowBytes = lie.rowBytes * int32_t(sizeof(Pixel)) + lie.extraBytes;
        // The buffer is what the honest rows would need when the lie is about the size only.
        HostWorld w = hostWorld(kWidth, kHeight + (lie.data ? 1 : 0), rowBytes, D::kFormat);
        w.world.data = w.storage.get() + lie.data;
        w.world.width = lie.width;
        w.world.height = lie.height;
        return w;
    }
};
TYPED_TEST_SUITE(LyingRecordsTest, AllDepths);

TYPED_TEST(LyingRecordsTest, SamplersRefuseAndAnswerTheZeroPixel)
{
    using D = TypeParam;
    using Pixel = typename D::Pixel;
    for (const Lie& lie : kLies) {
        if (!lieAt<Pixel>(lie))
            continue;
        SCOPED_TRACE(lie.name);
        HostWorld w = this->lyingWorld(lie);
        SampleParams params{};
        params.source = &w.world;
        // The last pixel of the last row, between pixels, and a box over the whole world.
        const Fixed x = (kWidth - 1) * kPixel - kPixel / 3, y = (kHeight - 1) * kPixel - kPixel / 5;
        Pixel out = pixelOf<D>(1, 1, 1, 1);
        EXPECT_EQ(D::subpixel(nullptr, x, y, &params, &out), ErrBadCallbackParam);
        EXPECT_EQ(out, Pixel{});
        params.xRadius = kWidth * kPixel;
        params.yRadius = kHeight * kPixel;
        out = pixelOf<D>(1, 1, 1, 1);
        EXPECT_EQ(D::area(nullptr, x, y, &params, &out), ErrBadCallbackParam);
        EXPECT_EQ(out, Pixel{});
    }
}

TYPED_TEST(LyingRecordsTest, CopyAndFillRefuseEitherEnd)
{
    using D = TypeParam;
    for (const Lie& lie : kLies) {
        if (!lieAt<typename D::Pixel>(lie))
            continue;
        SCOPED_TRACE(lie.name);
        HostWorld w = this->lyingWorld(lie);
        mh::OwnedWorld good(kWidth, kHeight, D::kFormat);
        EXPECT_EQ(mh::copyWorld(nullptr, &w.world, good.get(), nullptr, nullptr), ErrBadCallbackParam);
        EXPECT_EQ(mh::copyWorld(nullptr, good.get(), &w.world, nullptr, nullptr), ErrBadCallbackParam);
        const Pixel8 white{255, 255, 255, 255};
        EXPECT_EQ(mh::fillWorld(nullptr, &white, nullptr, &w.world), ErrBadCallbackParam);
        // Nothing was written into the buffer the record lies about.
        const std::size_t bytes = std::size_t(std::abs(w.world.rowBytes)) * (kHeight + (lie.data ? 1 : 0));
        for (std::size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(w.storage[i], std::byte{0}) << i;
    }
}

} // namespace
} // namespace lw::test
