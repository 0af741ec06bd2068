// Frames per second of the page turn on the GPU (the native renderer on a headless EGL context:
// llvmpipe on a machine without one), beside the effect's own frames through the minimal host on
// one thread and on all: the same page, the same turn, 8 bits. A GPU frame counts the page's
// upload, the draw and the read-back, as a program that hands frames to the CPU pays them.
#include "bench/BenchEffect.h"
#include "bench/BenchPage.h"
#include "compose/Turn.h"
#include "geometry/FoldModel.h"
#include "gpu/EglContext.h"
#include "gpu/Error.h"
#include "gpu/PageTurnRenderer.h"
#include "minihost/FrameStep.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace lw::bench {
namespace {

struct Size {
    int32_t width;
    int32_t height;
};
constexpr Size kSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};
constexpr double kProgress = 0.5;
constexpr double kRadius = 50;

compose::TurnShape shapeOf(Size s)
{
    return {compose::Corner::bottomRight, double(s.width), double(s.height), Ratio{1, 1}, kRadius};
}

void setFps(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void cpuFrame(benchmark::State& state, Size size, int threads)
{
    const auto host = setUpHost(threads);
    compose::setTurn(*host, shapeOf(size), kProgress);
    mh::OwnedWorld page = benchPage(size.width, size.height, kFormat8);
    for (auto _ : state) {
        mh::FrameResult r = mh::renderFrame(*host, page.world(), kFormat8);
        if (!r.ok()) {
            state.SkipWithError("the frame failed");
            return;
        }
        benchmark::DoNotOptimize(r.output.world().data);
    }
    setFps(state);
}

// One context for the program, made at the first GPU benchmark.
gpu::PageTurnRenderer* renderer(std::string& failure)
{
    static std::unique_ptr<gpu::EglContext> context;
    static std::unique_ptr<gpu::PageTurnRenderer> r;
    static std::string why;
    if (!context && why.empty()) {
        try {
            context = std::make_unique<gpu::EglContext>();
            r = std::make_unique<gpu::PageTurnRenderer>();
        } catch (const gpu::Error& e) {
            why = e.what();
        }
    }
    failure = why;
    return r.get();
}

void gpuFrame(benchmark::State& state, Size size)
{
    std::string failure;
    gpu::PageTurnRenderer* r = renderer(failure);
    if (r == nullptr) {
        state.SkipWithError(("no GPU context: " + failure).c_str());
        return;
    }
    const mh::OwnedWorld page = benchPage(size.width, size.height, kFormat8);
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            const Pixel8& p = page.at<Pixel8>(x, y);
            rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
        }
    const compose::TurnPosition at = compose::turnPosition(shapeOf(size), kProgress);
    fold::Controls controls;
    controls.positionX = at.x;
    controls.positionY = at.y;
    controls.radius = kRadius;
    const fold::Frame frame = fold::frameOf(controls, size.width, size.height);
    gpu::Layers layers;
    layers.page = {size.width, size.height, rgba.data()};
    for (auto _ : state) {
        gpu::Image image = r->render(frame, layers, frame.extent);
        benchmark::DoNotOptimize(image.rgba.data());
    }
    setFps(state);
}

std::string sizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

const int kRegistered = [] {
    for (const Size s : kSizes) {
        benchmark::RegisterBenchmark(("gpu/uint8/" + sizeName(s)).c_str(),
                                     [s](benchmark::State& st) { gpuFrame(st, s); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        for (const int threads : {1, allThreads()})
            benchmark::RegisterBenchmark(("cpu/uint8/" + sizeName(s) + "/threads:" + std::to_string(threads)).c_str(),
                                         [s, threads](benchmark::State& st) { cpuFrame(st, s, threads); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace
} // namespace lw::bench
