// The benchmark groups, registered at start-up because their names carry this machine's core count.
#pragma once

namespace lw::bench {

/// Frames, their floors, the growth with size, and frame setup.
void registerFrameBenchmarks();
/// The page kernels alone, per region.
void registerKernelBenchmarks();

} // namespace lw::bench
