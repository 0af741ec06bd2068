#!/usr/bin/env bash
# Sets up, builds, and runs the main job: page turns rendered from the embedded default page into
# out/examples/ (the README's example pictures and the MP4 clip, made afresh), and the product the
# host loads, Leafwright.dll, cross-built for 64-bit Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/examples.sh out/examples
build=${LEAFWRIGHT_WIN_BUILD:-build-win}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAFWRIGHT_TESTS=OFF >/dev/null
cmake --build "$build" --target Leafwright leafwright_turn leafwright_curl >/dev/null
echo "run: the host's plug-in is $build/entry/Leafwright.dll; the Windows frei0r plug-ins are in $build/frei0r/"
