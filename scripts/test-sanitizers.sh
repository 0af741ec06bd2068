#!/usr/bin/env bash
# The tests under the sanitizers, each in its own build folder, with the compiler of the plain build:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer, no recovery: the whole suite
#   build-tsan  ThreadSanitizer: the tests labelled `threads` (tests/CMakeLists.txt names their
#               programs: render, iteration, whole frames, the frei0r plug-ins' instances, the
#               command's ordered frame writer and child processes)
# UndefinedBehaviorSanitizer also traps float-to-integer conversions out of range here, which the
# effect's truncations could otherwise hide. The benchmarks are not built in either; the
# ThreadSanitizer build makes only the labelled programs and what they need.
#   scripts/test-sanitizers.sh [address|thread]   one of the two, or both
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

which=${1:-both}
case $which in address | thread | both) ;; *) echo "usage: scripts/test-sanitizers.sh [address|thread]" >&2; exit 2 ;; esac

if [ "$which" != thread ]; then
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
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^(Guard\.MapsEveryExceptionToAHostCode|HostTest\..*)$' \
    -LE '^(gpu|obs)$'
  # The GPU tests with the fast unwinder at allocations: llvmpipe's JIT registers its code's unwind
  # tables under libgcc's lock and allocates there, and the slow unwinder, taking the same lock to
  # record that allocation's stack, waits for ever.
  fast=${ASAN_OPTIONS/fast_unwind_on_malloc=0/fast_unwind_on_malloc=1}
  ASAN_OPTIONS=$fast ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^gpu$'
  # The OBS transition's tests without the leak check: libobs, Mesa and X11 leave allocations from
  # modules libobs has unloaded by the end, with no frame left to tell them by. The module's own
  # memory is held to flat by the frei0r instance tests, whose code it runs.
  ASAN_OPTIONS=$fast:detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^obs$'
fi

[ "$which" = address ] && exit 0
echo "sanitizers: ThreadSanitizer, the tests labelled threads (build-tsan)"
configure build-tsan -DLEAFWRIGHT_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target lw_thread_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --no-tests=error
