// The benchmark groups, registered at start-up because their names carry this machine's core count.
#pragma once

namespace lw::bench {

/// Frames, their floors, the growth with size, and frame setup.
void registerFrameBenchmarks();
/// The page kernels alone, per region.
void registerKernelBenchmarks();
/// A movie's frame made into 8-bit pixels, in one pass and in the steps it replaced.
void registerMoviePassBenchmarks();

} // namespace lw::bench
