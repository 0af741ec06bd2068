#!/usr/bin/env bash
# The tests under the sanitizers, each in its own build folder, with the compiler of the plain build:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer, no recovery: the whole suite
#   build-tsan  ThreadSanitizer: the render, iteration and concurrency tests (the frei0r plug-ins'
#               instances too), on several threads, and the command's ordered frame writer and child
#               processes
# UndefinedBehaviorSanitizer also traps float-to-integer conversions out of range here, which the
# effect's truncations could otherwise hide. The benchmarks are not built in either; the
# ThreadSanitizer build makes only the command's pieces test among the command's targets.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
# Full stacks at every allocation, so that leaks can be told apart by the library they come from.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAFWRIGHT_BENCH=OFF "$@" >/dev/null
}

echo "sanitizers: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite (build-asan)"
configure build-asan -DLEAFWRIGHT_SANITIZE=address -DCMAKE_CXX_FLAGS=-fsanitize=float-cast-overflow
cmake --build build-asan -j "$jobs"
# OpenImageIO's readers leave their error text behind when the codec library jumps out of a damaged
# file; only leaks with a frame in OpenImageIO are let pass.
cat >build-asan/lsan-suppressions.txt <<'SUPPRESSIONS'
leak:libOpenImageIO
SUPPRESSIONS
export LSAN_OPTIONS="suppressions=$PWD/build-asan/lsan-suppressions.txt:print_suppressions=0"
# Under AddressSanitizer an allocation of max_size() bytes aborts the program instead of throwing
# std::bad_alloc, so the one test that asks for it runs in the plain build only. melt and ffmpeg are not
# built with the sanitizers and cannot load a plug-in that is, so the host tests run in the plain
# build only; the plug-ins' entry points are driven directly here instead.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^(Guard\.MapsEveryExceptionToAHostCode|HostTest\..*)$'

echo "sanitizers: ThreadSanitizer, the render, iteration and concurrency tests (build-tsan)"
configure build-tsan -DLEAFWRIGHT_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target \
  lw_render_driver_tests lw_render_range_tests lw_kernel_tests lw_minihost_tests lw_concurrency_tests \
  lw_frei0r_concurrency_tests lw_golden_tests cli_video_pieces_test
# Besides the iteration itself: its helper pool lent to world set-up, copy and fill, whole frames on
# many threads, and the command's ordered frame writer and child processes.
ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(RenderDriverTest|RenderDriverPathsTest|LyingWorldTest|OutOfRangeRenderTest|Kernel[A-Za-z0-9]*|IterationTest|ParallelRanges|WorldTest|BlitTest|FrameTest|ConcurrentRenderTest|Frei0rConcurrencyTest|Threads/GoldenFrames|OrderedWriter|ChildProcess)\.'
