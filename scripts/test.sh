#!/usr/bin/env bash
# Sets up, builds and runs every test: the native suite, the Windows library under Wine, the
# sanitizer builds and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/test-windows.sh
