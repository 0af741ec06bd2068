#!/usr/bin/env bash
# Sets up, builds and runs every test: the native suite, the frei0r host tests under stress, the
# samplers' plain fallback, the Windows library under Wine, the suite under the sanitizers, and a
# short fuzz run of the entry point.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
mkdir -p build
ctest --test-dir build --output-on-failure -j "$(nproc)" 2>&1 | tee build/ctest.log
# The frei0r host tests three times at once on four busy CPUs, where MLT's avformat consumer loses
# its start-up race; every melt run must come through (scripts/melt-run.sh runs it again).
scripts/stress-melt.sh
# The samplers' plain loops, which serve processors without SSE2: a small build of their own in
# build-plain, and the tests that hold them to the reference samplers and the golden frames.
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-DLEAFWRIGHT_NO_SIMD \
  -DLEAFWRIGHT_CLI=OFF -DLEAFWRIGHT_BENCH=OFF -DLEAFWRIGHT_FREI0R=OFF >/dev/null
cmake --build build-plain --target lw_minihost_tests lw_equivalence_tests lw_golden_tests
ctest --test-dir build-plain --output-on-failure -j "$(nproc)" \
  -R '^(SamplingTest|FloatSampling|IntegerSampling|SamplerEquivalence|KernelEquivalence|FrameEquivalence|Threads/GoldenFrames|GoldenTable|EdgeFringe)'
scripts/web.sh test
scripts/test-windows.sh
scripts/test-sanitizers.sh
scripts/fuzz.sh 60
# The native suite's summary once more, so that it closes the run.
grep -E '^[0-9]+% tests passed' build/ctest.log
