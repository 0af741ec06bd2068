// Renders the default page turn at each depth into a file, or compares two such files: the one
// program is built for Windows and for Linux, so that the two builds' frames can be set side by side.
//   lw_render_frames OUTPUT
//   lw_render_frames --compare LINUX WINDOWS
#include "minihost/EffectLibrary.h"
#include "tests/win/RenderFrames.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Where the two platforms' math functions round differently, an integer channel may differ by
// one step and a float channel by a few units in the last place, on at most 1% of the pixels;
// anything more is a real difference.
constexpr double kLargestIntegerStep = 1;
constexpr double kLargestFloatUlps = 4;
constexpr double kMostPixelsDiffering = 0.01;

int compare(const char* linuxFile, const char* windowsFile)
{
    using namespace lw::test;
    const std::vector<FrameDifference> differences = compareFrames(loadFrames(linuxFile), loadFrames(windowsFile));
    int failures = 0;
    for (const FrameDifference& d : differences) {
        const double limit = d.format == lw::kFormatFloat ? kLargestFloatUlps : kLargestIntegerStep;
        const bool ok = d.problem.empty() && !d.blank && d.largest <= limit &&
                        double(d.pixelsDiffering) <= kMostPixelsDiffering * double(d.pixels);
        std::printf("%s %s\n", ok ? "agree: " : "DIFFER:", describe(d).c_str());
        failures += ok ? 0 : 1;
    }
    if (differences.size() != 3) {
        std::printf("DIFFER: %zu depths compared, not 3\n", differences.size());
        ++failures;
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--compare") == 0)
            return compare(argv[2], argv[3]);
        if (argc != 2) {
            std::fprintf(stderr, "usage: lw_render_frames OUTPUT | --compare LINUX WINDOWS\n");
            return 2;
        }
        const lw::mh::EffectLibrary library(lw::mh::defaultEffectPath());
        const std::vector<lw::test::RenderedFrame> frames = lw::test::renderDefaultPageTurns(library.mainEntry());
        for (const lw::test::RenderedFrame& f : frames)
            if (f.result != lw::ErrNone) {
                std::fprintf(stderr, "lw_render_frames: the render returned %d\n", int(f.result));
                return 1;
            }
        lw::test::saveFrames(argv[1], frames);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lw_render_frames: %s\n", e.what());
        return 1;
    }
}
