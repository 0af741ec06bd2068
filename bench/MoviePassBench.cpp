// A movie's frame on its way to ffmpeg, from a turned 1080p page over an opaque NEXT, laid over
// black as an encoding without alpha takes it: the one pass into a reused 8-bit buffer, on one
// thread and on all, against the steps it replaced (the frame cut to the layer over NEXT into a
// fresh image, brought to 8 bits, laid over black, each over the whole frame on one thread).
#include "bench/BenchEffect.h"
#include "bench/BenchPage.h"
#include "bench/Registry.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/FramePass.h"
#include "compose/HostImage.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace lw::bench {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The frame step's output of the default turn, and NEXT beneath it, at one depth.
struct TurnedFrame {
    mh::FrameResult frame;
    compose::Image next;

    explicit TurnedFrame(PixelFormat format)
    {
        const auto host = setUpHost(allThreads());
        mh::OwnedWorld page = benchPage(kWidth, kHeight, format);
        frame = compose::renderWithinLayer(*host, page.world(), compose::depthOf(format));
        next = compose::fromWorld(benchPage(kWidth, kHeight, format));
    }
};

void setRate(benchmark::State& state)
{
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}

void twoPasses(benchmark::State& state, PixelFormat format)
{
    const TurnedFrame turned(format);
    if (!turned.frame.ok() || !turned.frame.rendered) {
        state.SkipWithError("the frame failed");
        return;
    }
    const compose::Image black = compose::solidImage(compose::Depth::k8, kWidth, kHeight, Pixel8{255, 0, 0, 0});
    for (auto _ : state) {
        compose::Image out;
        compose::onLayer(turned.frame, kWidth, kHeight, &turned.next, out);
        compose::Image eight = compose::convertDepth(out, compose::Depth::k8);
        compose::compositeUnder(eight, black, 0, 0);
        benchmark::DoNotOptimize(eight.bytes.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}

void onePass(benchmark::State& state, PixelFormat format, int threads)
{
    const TurnedFrame turned(format);
    if (!turned.frame.ok() || !turned.frame.rendered) {
        state.SkipWithError("the frame failed");
        return;
    }
    compose::LayeredFrame layered = compose::layeredFrame(turned.frame, kWidth, kHeight);
    layered.under = compose::rowsOf(turned.next);
    std::vector<std::byte> pixels(std::size_t(kWidth) * kHeight * sizeof(Pixel8));
    for (auto _ : state) {
        compose::eightBitFrame(layered, {compose::ByteOrder::argb, true, false}, pixels.data(), threads);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}

template <class F> void add(const std::string& name, F&& f)
{
    benchmark::RegisterBenchmark(name.c_str(), std::forward<F>(f))->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace

void registerMoviePassBenchmarks()
{
    std::vector<int> threads{1};
    if (allThreads() > 1)
        threads.push_back(allThreads());
    const std::string hd = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    for (PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
        const std::string depth = depthName(format);
        add("movieframe/twopasses/" + depth + "/" + hd, [=](benchmark::State& s) { twoPasses(s, format); });
        for (int t : threads)
            add("movieframe/onepass/" + depth + "/" + hd + "/threads:" + std::to_string(t),
                [=](benchmark::State& s) { onePass(s, format, t); });
    }
}

} // namespace lw::bench
