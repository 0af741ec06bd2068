#!/usr/bin/env bash
# Sets up, builds and runs every test: the native suite, the frei0r host tests under stress, the
# samplers' plain fallback, the browser module, the Windows libraries under Wine, the packages, the
# suite under the sanitizers, and a short fuzz run of the entry point. Each part runs even when one
# before it failed; the run ends with a line per part and a last line with the total, and fails
# when any part did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
mkdir -p build/test-parts

plain() {
  # The samplers' plain loops, which serve processors without SSE2: a small build of their own in
  # build-plain, and the tests that hold them to the reference samplers and the golden frames.
  cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-DLEAFWRIGHT_NO_SIMD \
    -DLEAFWRIGHT_CLI=OFF -DLEAFWRIGHT_BENCH=OFF -DLEAFWRIGHT_FREI0R=OFF >/dev/null
  cmake --build build-plain --target lw_minihost_tests lw_equivalence_tests lw_golden_tests
  ctest --test-dir build-plain --output-on-failure -j "$(nproc)" \
    -R '^(SamplingTest|FloatSampling|IntegerSampling|SamplerEquivalence|KernelEquivalence|FrameEquivalence|Threads/GoldenFrames|GoldenTable|EdgeFringe)'
}

names=()
results=()
# part NAME COMMAND...: runs one part, its output shown and kept in build/test-parts/NAME.log.
part() {
  local name=$1 start status=0
  shift
  echo "=== $name"
  start=$SECONDS
  "$@" 2>&1 | tee "build/test-parts/$name.log" || status=$?
  names+=("$name")
  if [ "$status" -eq 0 ]; then
    results+=("passed in $((SECONDS - start)) s")
  else
    results+=("FAILED (exit $status) in $((SECONDS - start)) s: build/test-parts/$name.log")
  fi
}

part native ctest --test-dir build --output-on-failure -j "$(nproc)"
# The frei0r host tests three times at once on four busy CPUs, where MLT's avformat consumer loses
# its start-up race; every melt run must come through (scripts/melt-run.sh runs it again).
part melt-stress scripts/stress-melt.sh
part plain-samplers plain
part browser scripts/web.sh test
part windows scripts/test-windows.sh
part packages scripts/test-package.sh
part address-sanitizer scripts/test-sanitizers.sh address
part thread-sanitizer scripts/test-sanitizers.sh thread
part fuzz scripts/fuzz.sh 60

echo
failed=0
for i in "${!names[@]}"; do
  printf '%-18s %s\n' "${names[$i]}:" "${results[$i]}"
  case ${results[$i]} in FAILED*) failed=$((failed + 1)) ;; esac
done
native=$(grep -E '^[0-9]+% tests passed' build/test-parts/native.log || echo "no summary")
if [ "$failed" -eq 0 ]; then
  echo "all ${#names[@]} parts passed (native suite: $native)"
else
  echo "$failed of ${#names[@]} parts FAILED (native suite: $native)"
  exit 1
fi
