// The page kernels alone, over a render context prepared as the driver prepares it (setFold) for the default
// controls on a 1080p layer: one region of the fold at a time on one thread, and the whole layer
// through the host's iteration on several.
#include "bench/BenchEffect.h"
#include "bench/BenchPage.h"
#include "bench/Registry.h"
#include "controls/Controls.h"
#include "geometry/FoldGeometry.h"
#include "geometry/PixelScale.h"
#include "host/Units.h"
#include "minihost/Host.h"
#include "minihost/Iteration.h"
#include "minihost/Sampling.h"
#include "render/PageKernels.h"
#include "render/RenderContext.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lw::bench {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
// At most this many pixels of a region go into one pass, taken in row order from the top.
constexpr std::size_t kMaxPixels = std::size_t(1) << 18;

// Where a pixel lies relative to the fold line; pixelsIn() sets the bounds.
enum class Region { flat, curl, outside };

const char* regionName(Region r)
{
    switch (r) {
    case Region::flat:
        return "flat";
    case Region::curl:
        return "curl";
    default:
        return "outside";
    }
}

struct Point {
    int32_t x;
    int32_t y;
};

// The context points into this same object, at inData for one, so prepare() fills it in place and
// it must neither move nor go away while a kernel runs.
template <class Pixel> struct Prepared {
    mh::OwnedWorld page;
    InData inData{};
    RenderContext<Pixel> context{};
    std::vector<AxisTerm> columns, rows;
};

// Brings an 8-bit colour to the kernel's depth, always opaque whatever alpha was given. At 16 bits
// full scale is 32768, so 196 becomes 196 * 32768 / 255 = 25186, rounded down; the product is
// computed in int and fits.
template <class Pixel> Pixel paperOf(Pixel8 c)
{
    if constexpr (std::is_same_v<Pixel, Pixel8>)
        return Pixel8{255, c.red, c.green, c.blue};
    else if constexpr (std::is_same_v<Pixel, Pixel16>)
        return Pixel16{32768, uint16_t(c.red * 32768 / 255), uint16_t(c.green * 32768 / 255),
                       uint16_t(c.blue * 32768 / 255)};
    else
        return PixelF32{1.0f, c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

// The defaults: bottom right corner turned toward (75 %, 50 %), radius 50, light at -60 degrees,
// back opacity 85 %, paper colour on the back, high quality, full resolution.
template <class Pixel> void prepare(Prepared<Pixel>& p)
{
    p.page = benchPage(kWidth, kHeight, mh::kFormatOf<Pixel>);
    p.inData.utils = &mh::utilCallbacks();
    p.inData.quality = 1;
    p.inData.downsampleX = p.inData.downsampleY = p.inData.pixelAspect = Ratio{1, 1};
    const UtilCallbacks& utils = *p.inData.utils;
    const PixelScale scale = makePixelScale(p.inData);
    const FoldControls controls{kBottomRightCorner, toFixed(kWidth * 3 / 4), toFixed(kHeight / 2), -60.0, 50.0};
    const FoldGeometry fold = deriveFold(controls, scale, kWidth, kHeight, utils);
    if (fold.nothingFolded)
        throw std::logic_error("the benchmark fold turns nothing");
    RenderContext<Pixel>& c = p.context;
    c.paperColor = paperOf<Pixel>(Pixel8{255, 196, 196, 180});
    c.usePaperColor = true;
    c.backOpacity = 0.85;
    setFold(c, fold, scale, -60.0, utils);
    c.frontSampling.source = p.page.get();
    c.backSampling.source = p.page.get();
    c.inData = &p.inData;
    c.floatSampling = &mh::samplingFloatSuite();
    precomputeAxes(c, kWidth, kHeight, p.columns, p.rows);
}

// The layer's pixels that fall in the region, in row order, as the iteration visits them.
template <class Pixel> std::vector<Point> pixelsIn(const RenderContext<Pixel>& c, Region region)
{
    // Collected ahead of the timed loop, so that sorting pixels into regions costs the measurement
    // nothing.
    std::vector<Point> points;
    // Both loops test the cap, so the list stops at exactly 262144 points at most, even in the
    // middle of a row. A region that filled whole rows would reach it after 136 rows and 1024
    // pixels.
    for (int32_t y = 0; y < kHeight && points.size() < kMaxPixels; ++y)
        for (int32_t x = 0; x < kWidth && points.size() < kMaxPixels; ++x) {
            // Signed distance from the fold line along its normal. Pixel coordinates can be used
            // as they are because prepare() sets downsampling and pixel aspect to 1:1; another
            // scale would need them converted first.
            const double g = (x - c.foldPoint.x) * c.foldNormal.x + (y - c.foldPoint.y) * c.foldNormal.y;
            // With a radius of 50, a distance of -50.5 is outside, -50 up to just below 0 is curl,
            // and 0 or more is flat.
            const Region r = g < -c.radius ? Region::outside : g >= 0.0 ? Region::flat : Region::curl;
            if (r == region)
                points.push_back({x, y});
        }
    return points;
}

// Calls the kernel directly, point by point, so the time holds no iteration callback or threading.
// Preparation and the output buffer stay outside the timed loop.
template <class Pixel> void kernel(benchmark::State& state, Region region)
{
    Prepared<Pixel> p;
    prepare(p);
    const std::vector<Point> points = pixelsIn(p.context, region);
    if (points.empty()) {
        state.SkipWithError("the region is empty");
        return;
    }
    std::vector<Pixel> out(points.size());
    void* user = &p.context;
    for (auto _ : state) {
        // Combining the returned codes gives each call a result that is used, which DoNotOptimize
        // then keeps alive.
        ErrCode sum = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            sum |= TwoSidedKernel<Pixel>(user, points[i].x, points[i].y, nullptr, &out[i]);
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    const double pixels = double(points.size()) * double(state.iterations());
    // The rate is billions of pixels per second, and kInvert turns it into nanoseconds per pixel:
    // 262144 pixels in 2.62144 ms give 10 ns/px, and 100 MP/s below.
    state.counters["ns/px"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["MP/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsRate);
    state.counters["pixels"] = double(points.size());
}

// The two-sided kernel over every pixel of the layer through the host's iteration: the frame without
// frame setup, new worlds and the back-page copy.
template <class Pixel> void kernelFrame(benchmark::State& state, int threads)
{
    Prepared<Pixel> p;
    prepare(p);
    const auto host = setUpHost(threads);
    // prepare() leaves effectRef null; it is set here so that the iteration works for the host
    // that holds the requested thread count. The context sees it too, since it points at this
    // inData.
    p.inData.effectRef = host.get();
    mh::OwnedWorld out(kWidth, kHeight, mh::kFormatOf<Pixel>);
    for (auto _ : state) {
        // No source world is passed: the kernel reads the page through the context's sampling
        // parameters, just as kernel() passes a null input pixel.
        if (mh::iterateSuiteOf<Pixel>().iterate(&p.inData, 0, kHeight, nullptr, nullptr, &p.context, &TwoSidedKernel<Pixel>,
                                            out.get()) != ErrNone) {
            state.SkipWithError("the iteration failed");
            return;
        }
        benchmark::DoNotOptimize(out.world().data);
        benchmark::ClobberMemory();
    }
    // One pass covers 2.0736 megapixels, so 10 ms a pass reads as about 207 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) * 1e-6,
                                                benchmark::Counter::kIsRate);
}

template <class Pixel> void addKernels(const std::string& depth)
{
    // The lambdas run long after this loop has ended, so they capture r, and t below, by value.
    // Names come out as kernel/uint8/curl.
    for (Region r : {Region::flat, Region::curl, Region::outside})
        benchmark::RegisterBenchmark(("kernel/" + depth + "/" + regionName(r)).c_str(),
                                     [r](benchmark::State& s) { kernel<Pixel>(s, r); })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    // Whole-layer runs are timed in wall time, because CPU time of the calling thread would not
    // show what the extra threads gain. On eight cores each depth gets three of these, for 1, 4
    // and 8 threads.
    for (int t : scalingThreads())
        benchmark::RegisterBenchmark(
            ("kernel/" + depth + "/" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "/threads:" +
             std::to_string(t))
                .c_str(),
            [t](benchmark::State& s) { kernelFrame<Pixel>(s, t); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

} // namespace

void registerKernelBenchmarks()
{
    // The depth text only labels the runs; the pixel type selects the code, so each pair must
    // agree.
    addKernels<Pixel8>("uint8");
    addKernels<Pixel16>("uint16");
    addKernels<PixelF32>("float");
}

} // namespace lw::bench
