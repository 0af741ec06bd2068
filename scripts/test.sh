#!/usr/bin/env bash
# Sets up, builds and runs every test: the native suite, the Windows library under Wine, the
# suite under the sanitizers, and a short fuzz run of the entry point.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
mkdir -p build
ctest --test-dir build --output-on-failure -j "$(nproc)" 2>&1 | tee build/ctest.log
scripts/test-windows.sh
scripts/test-sanitizers.sh
scripts/fuzz.sh 60
# The native suite's summary once more, so that it closes the run.
grep -E '^[0-9]+% tests passed' build/ctest.log
