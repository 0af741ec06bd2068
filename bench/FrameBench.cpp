// Whole frames through the minimal host, and the floors beside them: the host's copy of the same
// world, a frame with nothing folded, and a plain bilinear resample through the same samplers.
#include "bench/BenchEffect.h"
#include "bench/BenchPage.h"
#include "bench/Registry.h"
#include "controls/Controls.h"
#include "host/Units.h"
#include "minihost/Blit.h"
#include "minihost/FrameStep.h"
#include "minihost/Iteration.h"
#include "minihost/Sampling.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lw::bench {
namespace {

struct Size {
    int32_t width;
    int32_t height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

constexpr Size k720{1280, 720};
constexpr Size k1080{1920, 1080};
constexpr Size k2160{3840, 2160};

void setRate(benchmark::State& state, double pixels)
{
    state.counters["MP/s"] =
        benchmark::Counter(pixels * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}

// A host's frame step, frame setup and render, with every control at its default (or "Back Page"
// set to none: no scratch world, no copy of the layer, the paper colour on the back).
void frame(benchmark::State& state, PixelFormat format, Size size, int threads, bool backPage = true)
{
    const auto host = setUpHost(threads);
    if (!backPage)
        host->controls.setLayer(kBackPage, mh::kNoLayer);
    mh::OwnedWorld page = benchPage(size.width, size.height, format);
    int64_t outputPixels = 0;
    for (auto _ : state) {
        mh::FrameResult r = mh::renderFrame(*host, page.world(), format);
        if (!r.ok() || !r.rendered) {
            state.SkipWithError("the frame failed");
            return;
        }
        outputPixels = int64_t(r.output.width()) * r.output.height();
        benchmark::DoNotOptimize(r.output.world().data);
        benchmark::ClobberMemory();
    }
    setRate(state, double(size.width) * size.height);
    state.counters["outMP"] = double(outputPixels) * 1e-6;
}

// The same frame with the fold point on its corner: frame setup, the output world and the host's copy.
void unfolded(benchmark::State& state, PixelFormat format, Size size)
{
    const auto host = setUpHost(1);
    host->controls.setPoint(kFoldPosition, size.width, size.height);
    mh::OwnedWorld page = benchPage(size.width, size.height, format);
    for (auto _ : state) {
        mh::FrameResult r = mh::renderFrame(*host, page.world(), format);
        if (!r.ok() || !r.rendered) {
            state.SkipWithError("the frame failed");
            return;
        }
        benchmark::DoNotOptimize(r.output.world().data);
        benchmark::ClobberMemory();
    }
    setRate(state, double(size.width) * size.height);
}

// The host's copy callback from the layer into a world of the same size, on the host's threads:
// on one thread, the floor of any frame.
void copy(benchmark::State& state, PixelFormat format, Size size, int threads)
{
    const auto host = setUpHost(threads);
    mh::OwnedWorld page = benchPage(size.width, size.height, format);
    mh::OwnedWorld out(size.width, size.height, format);
    for (auto _ : state) {
        if (mh::copyWorld(host.get(), page.get(), out.get(), nullptr, nullptr) != ErrNone) {
            state.SkipWithError("the copy failed");
            return;
        }
        benchmark::DoNotOptimize(out.world().data);
        benchmark::ClobberMemory();
    }
    setRate(state, double(size.width) * size.height);
}

// The host's fill callback over a world of that size (the cleared frame of "Back Page" at zero opacity).
void fill(benchmark::State& state, PixelFormat format, Size size, int threads)
{
    const auto host = setUpHost(threads);
    mh::OwnedWorld out(size.width, size.height, format);
    for (auto _ : state) {
        if (mh::fillWorld(host.get(), nullptr, nullptr, out.get()) != ErrNone) {
            state.SkipWithError("the fill failed");
            return;
        }
        benchmark::DoNotOptimize(out.world().data);
        benchmark::ClobberMemory();
    }
    setRate(state, double(size.width) * size.height);
}

template <class Pixel> struct Resample {
    ErrCode (*sample)(void*, Fixed, Fixed, const SampleParams*, Pixel*);
    SampleParams params;
};

// Each output pixel bilinear from a position a fraction off the pixel grid, with no fold math.
template <class Pixel> ErrCode resamplePixel(void* userData, int32_t x, int32_t y, Pixel*, Pixel* out)
{
    const auto& r = *static_cast<const Resample<Pixel>*>(userData);
    return r.sample(nullptr, Fixed(x) * kFixedOne + 24248, Fixed(y) * kFixedOne + 39977, &r.params, out);
}

template <class Pixel> ErrCode (*subpixelOf())(void*, Fixed, Fixed, const SampleParams*, Pixel*)
{
    if constexpr (std::is_same_v<Pixel, Pixel8>)
        return mh::utilCallbacks().subpixelSample8;
    else if constexpr (std::is_same_v<Pixel, Pixel16>)
        return mh::utilCallbacks().subpixelSample16;
    else
        return mh::samplingFloatSuite().subpixelSample;
}

// The resample runs through the host's iteration as the kernels do, on the same threads.
template <class Pixel> void resample(benchmark::State& state, Size size, int threads)
{
    const auto host = setUpHost(threads);
    mh::OwnedWorld page = benchPage(size.width, size.height, mh::kFormatOf<Pixel>);
    mh::OwnedWorld out(size.width, size.height, mh::kFormatOf<Pixel>);
    Resample<Pixel> r{subpixelOf<Pixel>(), SampleParams{}};
    r.params.source = page.get();
    InData& in = host->prepare();
    for (auto _ : state) {
        if (mh::iterateSuiteOf<Pixel>().iterate(&in, 0, size.height, nullptr, nullptr, &r, &resamplePixel<Pixel>,
                                            out.get()) != ErrNone) {
            state.SkipWithError("the resample failed");
            return;
        }
        benchmark::DoNotOptimize(out.world().data);
        benchmark::ClobberMemory();
    }
    setRate(state, double(size.width) * size.height);
}

// Frame setup alone: the extent of the turned sheet, walked along the layer's outline.
void setup(benchmark::State& state, Size size)
{
    const auto host = setUpHost(1);
    PixelWorld layer{};
    layer.width = size.width;
    layer.height = size.height;
    layer.extent = {0, 0, size.width, size.height};
    layer.hostFields[0] = intptr_t(kFormat8);
    for (auto _ : state) {
        PixelWorld target = layer;
        target.extent = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        OutData out{};
        out.width = size.width;
        out.height = size.height;
        if (host->send(HostCommand::FrameSetup, out, &layer, &target) != ErrNone) {
            state.SkipWithError("frame setup failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["outlineMP/s"] = benchmark::Counter(
        2.0 * (double(size.width) + size.height) * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}

// Benchmark names from their parts, e.g. frame/uint8/1920x1080/threads:8.
std::string join(std::initializer_list<std::string_view> parts)
{
    std::string name;
    for (std::string_view part : parts) {
        if (!name.empty())
            name += '/';
        name += part;
    }
    return name;
}

std::string threadsName(int threads) { return "threads:" + std::to_string(threads); }

template <class F> void add(const std::string& name, F&& f, benchmark::TimeUnit unit = benchmark::kMillisecond)
{
    benchmark::RegisterBenchmark(name.c_str(), std::forward<F>(f))->UseRealTime()->Unit(unit);
}

} // namespace

void registerFrameBenchmarks()
{
    const int all = allThreads();
    std::vector<int> oneAndAll{1};
    if (all > 1)
        oneAndAll.push_back(all);
    // The floors at one thread, at four and at all: how far each memory pass and the sampling alone scale.
    const std::vector<int> floorThreads = scalingThreads();
    const std::string hd = k1080.name();
    for (PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
        const std::string depth = depthName(format);
        for (int t : floorThreads) {
            add(join({"copy", depth, hd, threadsName(t)}), [=](benchmark::State& s) { copy(s, format, k1080, t); });
            add(join({"fill", depth, hd, threadsName(t)}), [=](benchmark::State& s) { fill(s, format, k1080, t); });
        }
        add(join({"unfolded", depth, hd}), [=](benchmark::State& s) { unfolded(s, format, k1080); });
    }
    for (int t : floorThreads) {
        add(join({"resample", "uint8", hd, threadsName(t)}),
            [=](benchmark::State& s) { resample<Pixel8>(s, k1080, t); });
        add(join({"resample", "uint16", hd, threadsName(t)}),
            [=](benchmark::State& s) { resample<Pixel16>(s, k1080, t); });
        add(join({"resample", "float", hd, threadsName(t)}),
            [=](benchmark::State& s) { resample<PixelF32>(s, k1080, t); });
    }

    // Every depth at 1080p on one thread and on all; 8 bits also on the steps between, to show the scaling.
    for (PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
        std::vector<int> threads{1};
        if (format == kFormat8)
            for (int t = 2; t < all; t *= 2)
                threads.push_back(t);
        if (all > 1)
            threads.push_back(all);
        for (int t : threads)
            add(join({"frame", depthName(format), hd, threadsName(t)}),
                [=](benchmark::State& s) { frame(s, format, k1080, t); });
    }
    // "Back Page" none: the frame without the scratch world and the copy of the layer into it.
    for (int t : floorThreads)
        add(join({"nobackpage", "uint8", hd, threadsName(t)}),
            [=](benchmark::State& s) { frame(s, kFormat8, k1080, t, false); });
    // Growth with the pixel count: 8 bits at 720p and 2160p beside the 1080p frames above.
    for (Size size : {k720, k2160}) {
        for (int t : oneAndAll)
            add(join({"copy", "uint8", size.name(), threadsName(t)}),
                [=](benchmark::State& s) { copy(s, kFormat8, size, t); });
        for (int t : oneAndAll)
            add(join({"frame", "uint8", size.name(), threadsName(t)}),
                [=](benchmark::State& s) { frame(s, kFormat8, size, t); });
    }
    add(
        "setup/uint8/30000x16875",
        [](benchmark::State& s) {
            setup(s, Size{30000, 16875});
        },
        benchmark::kMicrosecond);
}

} // namespace lw::bench
