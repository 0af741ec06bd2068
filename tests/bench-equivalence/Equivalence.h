// What the equivalence tests share: seeded random worlds at the three depths and byte comparisons.
#pragma once

#include "host/HostInterface.h"
#include "minihost/Worlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

namespace lw::test {

using Random = std::mt19937_64;

/// True when the two pixels hold the same bytes (float NaNs and signed zeros included).
/// The same bytes, channel by channel. Two NaNs count as the same whatever their sign and payload:
/// when both operands of an operation are NaN, which one comes out depends on the order in which a
/// compiler puts the operands of a commutative operation (clang and gcc differ), and nothing
/// downstream can tell NaNs apart.
template <class Pixel> bool sameBytes(const Pixel& a, const Pixel& b)
{
    if constexpr (std::is_same_v<decltype(a.alpha), float>) {
        const float ca[] = {a.alpha, a.red, a.green, a.blue}, cb[] = {b.alpha, b.red, b.green, b.blue};
        for (int i = 0; i < 4; ++i)
            if (!(std::isnan(ca[i]) && std::isnan(cb[i])) && std::memcmp(&ca[i], &cb[i], sizeof(float)) != 0)
                return false;
        return true;
    } else {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
}

/// A channel value for a random world. Integer depths cover their whole range, 16 bits beyond white;
/// float mixes ordinary values with the ones that find changed arithmetic: signed zeros, tiny and
/// huge values, infinities and NaN.
template <class Pixel> auto randomChannel(Random& rng, bool special)
{
    using Channel = decltype(Pixel{}.alpha);
    if constexpr (std::is_same_v<Channel, float>) {
        if (special) {
            constexpr float kOdd[] = {0.0f,
                                      -0.0f,
                                      1.0f,
                                      1e-40f,
                                      -1e-40f,
                                      3e38f,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN()};
            return kOdd[rng() % std::size(kOdd)];
        }
        return std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
    } else if constexpr (std::is_same_v<Channel, uint16_t>) {
        return Channel(rng() % 4 == 0 ? rng() % 65536 : rng() % 32769);
    } else {
        return Channel(rng() % 256);
    }
}

/// A world of random pixels; `specialEvery` > 0 makes about one channel in that many a special value.
template <class Pixel> mh::OwnedWorld randomWorld(Random& rng, int32_t width, int32_t height, int specialEvery = 0)
{
    mh::OwnedWorld world(width, height, mh::kFormatOf<Pixel>);
    const auto channel = [&] {
        return randomChannel<Pixel>(rng, specialEvery > 0 && int(rng() % uint64_t(specialEvery)) == 0);
    };
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = world.row<Pixel>(y);
        for (int32_t x = 0; x < width; ++x) {
            // Some pixels fully transparent and some opaque, as pages have them.
            row[x] = Pixel{channel(), channel(), channel(), channel()};
            if (rng() % 8 == 0)
                row[x].alpha = 0;
        }
    }
    return world;
}

/// The first row and column where two worlds of the same size differ, or (-1, -1); float pixels
/// compare as sameBytes does, any NaN equal to any other.
struct Difference {
    int32_t x = -1;
    int32_t y = -1;
    explicit operator bool() const { return x >= 0; }
};
inline Difference firstDifference(const PixelWorld& a, const PixelWorld& b)
{
    const int32_t pixelBytes = pixelBytesOf(mh::formatOf(a));
    for (int32_t y = 0; y < a.height; ++y) {
        const auto* ra = static_cast<const unsigned char*>(a.data) + std::ptrdiff_t(y) * a.rowBytes;
        const auto* rb = static_cast<const unsigned char*>(b.data) + std::ptrdiff_t(y) * b.rowBytes;
        for (int32_t x = 0; x < a.width; ++x) {
            const unsigned char* pa = ra + x * pixelBytes;
            const unsigned char* pb = rb + x * pixelBytes;
            if (mh::formatOf(a) == kFormatFloat) {
                PixelF32 fa, fb;
                std::memcpy(&fa, pa, sizeof fa);
                std::memcpy(&fb, pb, sizeof fb);
                if (!sameBytes(fa, fb))
                    return Difference{x, y};
            } else if (std::memcmp(pa, pb, std::size_t(pixelBytes)) != 0) {
                return Difference{x, y};
            }
        }
    }
    return Difference{};
}

} // namespace lw::test
