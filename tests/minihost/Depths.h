// The three depths as types, so one typed test covers 8 bits, 16 bits and float.
#pragma once

#include "host/HostInterface.h"
#include "minihost/Sampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <type_traits>

namespace lw::test {

// Lets one typed test run on 8-bit, 16-bit and float pixels: each depth struct ties a pixel type
// to its format constant, its white level and the two samplers for it. A test takes one of them as
// D and builds its values with pixelOf, so the expected numbers scale with the depth. The
// operators stand in lw, not lw::test, because GoogleTest's templates find them by
// argument-dependent lookup.
struct Depth8 {
    using Pixel = Pixel8;
    static constexpr PixelFormat kFormat = kFormat8;
    static constexpr double kWhite = 255;
    static constexpr Sample8Fn subpixel = &mh::subpixelSample8;
    static constexpr Sample8Fn area = &mh::areaSample8;
};
struct Depth16 {
    using Pixel = Pixel16;
    static constexpr PixelFormat kFormat = kFormat16;
    // White is 32768, not the type's maximum of 65535, so half of white is exactly 16384.
    static constexpr double kWhite = 32768;
    static constexpr Sample16Fn subpixel = &mh::subpixelSample16;
    static constexpr Sample16Fn area = &mh::areaSample16;
};
struct DepthFloat {
    using Pixel = PixelF32;
    static constexpr PixelFormat kFormat = kFormatFloat;
    static constexpr double kWhite = 1.0;
    static constexpr SampleFloatFn subpixel = &mh::subpixelSampleFloat;
    static constexpr SampleFloatFn area = &mh::areaSampleFloat;
};
using AllDepths = ::testing::Types<Depth8, Depth16, DepthFloat>;

/// A pixel of depth D from channel values given as fractions of white; integer depths round to nearest.
template <class D> typename D::Pixel pixelOf(double a, double r, double g, double b)
{
    using Channel = decltype(typename D::Pixel{}.alpha);
    // The cast to an integer channel truncates, so 0.5 is added first: 0.5 at 8 bits gives 127.5 +
    // 0.5 and becomes 128. This rounds to nearest only for values that are not negative.
    const auto c = [](double v) {
        if constexpr (std::is_floating_point_v<Channel>)
            return Channel(v * D::kWhite);
        else
            return Channel(v * D::kWhite + 0.5);
    };
    return typename D::Pixel{c(a), c(r), c(g), c(b)};
}

} // namespace lw::test

namespace lw {

inline bool operator==(const Pixel8& a, const Pixel8& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator==(const Pixel16& a, const Pixel16& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// Compares exactly, with no tolerance, and a pixel with a NaN channel is not equal even to itself.
inline bool operator==(const PixelF32& a, const PixelF32& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
template <class Pixel> std::ostream& printPixel(std::ostream& os, const Pixel& p)
{
    // The unary plus promotes an 8-bit channel to int, which would otherwise print as a character.
    return os << "(" << +p.alpha << ", " << +p.red << ", " << +p.green << ", " << +p.blue << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Pixel8& p) { return printPixel(os, p); }
inline std::ostream& operator<<(std::ostream& os, const Pixel16& p) { return printPixel(os, p); }
inline std::ostream& operator<<(std::ostream& os, const PixelF32& p) { return printPixel(os, p); }

} // namespace lw
