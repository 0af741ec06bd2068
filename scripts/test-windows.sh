#!/usr/bin/env bash
# Cross-builds the Windows library and its test program in build-win (or $LEAFWRIGHT_WIN_BUILD)
# with mingw-w64, and runs the Windows tests through Wine in a throw-away prefix. No display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LEAFWRIGHT_WIN_BUILD:-build-win}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows: $tool is missing; scripts/setup.sh installs it" >&2
    exit 1
  fi
done

# GoogleTest, the benchmarks and the command are native only; the Windows tests come with the
# Windows build itself.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAFWRIGHT_TESTS=OFF >/dev/null
cmake --build "$build"

WINEPREFIX=$(mktemp -d)
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is made, and no window: Wine runs console programs
# without a display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Make the prefix first (several seconds), so that the tests' times and logs show only the tests.
wine wineboot --init >/dev/null 2>&1
wineserver -w

ctest --test-dir "$build/tests/win" --output-on-failure -j "$(nproc)"
