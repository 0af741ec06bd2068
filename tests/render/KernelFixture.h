// A hand-built render context over a recording sampler, for driving the page kernels one pixel at a time.
#pragma once

#include "host/HostInterface.h"
#include "host/Units.h"
#include "render/PageKernels.h"
#include "render/PixelTraits.h"
#include "render/RenderContext.h"
#include "tests/hostkit/RecordingSampler.h"

#include <gtest/gtest.h>

#include <numbers>
#include <ostream>
#include <type_traits>
#include <vector>

namespace lw {

inline bool operator==(const Pixel8& a, const Pixel8& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator==(const Pixel16& a, const Pixel16& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator==(const PixelF32& a, const PixelF32& b)
{
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline void PrintTo(const Pixel8& p, std::ostream* os)
{
    *os << "(" << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ")";
}
inline void PrintTo(const Pixel16& p, std::ostream* os)
{
    *os << "(" << p.alpha << ", " << p.red << ", " << p.green << ", " << p.blue << ")";
}
inline void PrintTo(const PixelF32& p, std::ostream* os)
{
    os->precision(17);
    *os << "(" << p.alpha << ", " << p.red << ", " << p.green << ", " << p.blue << ")";
}

namespace test {

/// A channel value given in 8-bit steps, at the depth of Pixel (float: steps of 1/255).
template <class Pixel> typename PixelTraits<Pixel>::Channel channel(int v)
{
    if constexpr (std::is_same_v<Pixel, PixelF32>)
        return float(v) / 255.0f;
    else
        return typename PixelTraits<Pixel>::Channel(v);
}

template <class Pixel>
Pixel pixel(typename PixelTraits<Pixel>::Channel a, typename PixelTraits<Pixel>::Channel r,
            typename PixelTraits<Pixel>::Channel g, typename PixelTraits<Pixel>::Channel b)
{
    return Pixel{a, r, g, b};
}

/// What an output pixel holds before the kernel runs, so that a channel left unwritten shows.
template <class Pixel> Pixel untouched()
{
    return pixel<Pixel>(channel<Pixel>(99), channel<Pixel>(77), channel<Pixel>(66), channel<Pixel>(55));
}

/// The sampling services a kernel of each depth must use.
template <class Pixel> struct SampleKinds;
template <> struct SampleKinds<Pixel8> {
    static constexpr hk::SampleKind kSubpixel = hk::SampleKind::Subpixel8;
    static constexpr hk::SampleKind kArea = hk::SampleKind::Area8;
};
template <> struct SampleKinds<Pixel16> {
    static constexpr hk::SampleKind kSubpixel = hk::SampleKind::Subpixel16;
    static constexpr hk::SampleKind kArea = hk::SampleKind::Area16;
};
template <> struct SampleKinds<PixelF32> {
    static constexpr hk::SampleKind kSubpixel = hk::SampleKind::SubpixelFloat;
    static constexpr hk::SampleKind kArea = hk::SampleKind::AreaFloat;
};

/// A world inside a frame of opaque guard pixels, with rows longer than the world is wide, so a
/// kernel that reads past the bounds or ignores the row bytes picks up a guard.
template <class Pixel> class TestWorld {
public:
    TestWorld(int32_t width, int32_t height) : stride_(width + 2 * kGuard + 3)
    {
        const Pixel guard = pixel<Pixel>(white(), channel<Pixel>(250), channel<Pixel>(251), channel<Pixel>(252));
        storage_.assign(size_t(stride_) * size_t(height + 2 * kGuard), guard);
        world_.data = &storage_[size_t(kGuard) * size_t(stride_) + kGuard];
        world_.rowBytes = int32_t(stride_ * sizeof(Pixel));
        world_.width = width;
        world_.height = height;
        world_.extent = {0, 0, width, height};
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                at(x, y) = patternAt(x, y);
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    /// The pattern every world pixel starts with: opaque, colours that tell positions apart.
    static Pixel patternAt(int32_t x, int32_t y)
    {
        return pixel<Pixel>(white(), channel<Pixel>(10 + x % 100), channel<Pixel>(20 + y % 100), channel<Pixel>(5));
    }

    Pixel& at(int32_t x, int32_t y) { return storage_[size_t(y + kGuard) * size_t(stride_) + size_t(x + kGuard)]; }
    PixelWorld* get() { return &world_; }

private:
    static constexpr int32_t kGuard = 2;
    static typename PixelTraits<Pixel>::Channel white() { return PixelTraits<Pixel>::kWhite; }

    int32_t stride_;
    std::vector<Pixel> storage_;
    PixelWorld world_{};
};

/// The reference fold: fold point (100, 100), normal (1, 0), radius 10, full resolution, square pixels,
/// zero origin offsets, quality 1, full back opacity, no light. The flat side is x >= 100, the curl
/// 90 <= x < 100; the input world is 200 x 120 pixels.
template <class Pixel> class KernelFixture : public ::testing::Test {
protected:
    using Channel = typename PixelTraits<Pixel>::Channel;
    static constexpr Channel kWhite = PixelTraits<Pixel>::kWhite;
    static constexpr hk::SampleKind kSubpixel = SampleKinds<Pixel>::kSubpixel;
    static constexpr hk::SampleKind kArea = SampleKinds<Pixel>::kArea;

    KernelFixture()
    {
        inData.utils = sampler.utils();
        inData.effectRef = sampler.effectRef();
        inData.quality = 1;

        c.paperColor = pixel<Pixel>(kWhite, channel<Pixel>(196), channel<Pixel>(196), channel<Pixel>(180));
        c.usePaperColor = false;
        c.backOpacity = 1.0;
        c.foldTangent = {0.0, 1.0};
        c.foldNormal = {1.0, 0.0};
        c.foldPoint = {100.0, 100.0};
        c.lightTerm = 0.0;
        c.radius = 10.0;
        c.invRadius = 1.0 / 10.0;
        c.quarterWrap = 10.0 * (std::numbers::pi / 2);
        c.halfWrap = 10.0 * std::numbers::pi;
        c.unitsPerPixelX = 1.0;
        c.unitsPerPixelY = 1.0;
        c.pixelsPerUnitFixedX = kFixedOne;
        c.pixelsPerUnitFixedY = kFixedOne;
        c.edgeFactor = 1.0 / 1.414;
        c.effectRef = sampler.effectRef();
        c.frontSampling.source = input.get();
        c.backSampling.source = back.get();
        c.inData = &inData;
        if constexpr (std::is_same_v<Pixel, PixelF32>)
            c.floatSampling = sampler.floatSuite();
    }

    ErrCode twoSided(int32_t x, int32_t y)
    {
        out = untouched<Pixel>();
        return TwoSidedKernel<Pixel>(&c, x, y, nullptr, &out);
    }
    ErrCode frontPage(int32_t x, int32_t y)
    {
        c.backPageOnly = false;
        out = untouched<Pixel>();
        return OneSidedKernel<Pixel>(&c, x, y, nullptr, &out);
    }
    ErrCode backPage(int32_t x, int32_t y)
    {
        c.backPageOnly = true;
        out = untouched<Pixel>();
        return OneSidedKernel<Pixel>(&c, x, y, nullptr, &out);
    }

    /// Puts the fold line where a pixel in column 100 lies at fold distance g.
    void foldDistanceAtColumn100(double g) { c.foldPoint.x = 100.0 - g; }

    hk::RecordingSampler sampler;
    InData inData{};
    TestWorld<Pixel> input{200, 120};
    TestWorld<Pixel> back{200, 120};
    RenderContext<Pixel> c{};
    Pixel out{};
};

using AllDepths = ::testing::Types<Pixel8, Pixel16, PixelF32>;

} // namespace test
} // namespace lw
