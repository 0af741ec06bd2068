// The benchmark program: every group, then Google Benchmark's own command line.
#include "bench/Registry.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // A host recycles its frame buffers. Without this, glibc maps every large world afresh and
    // unmaps it when freed, so each frame would pay the system for zeroed pages it never asked for.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    lw::bench::registerKernelBenchmarks();
    lw::bench::registerFrameBenchmarks();
    lw::bench::registerMoviePassBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
