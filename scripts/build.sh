#!/usr/bin/env bash
# Configures and builds the native tree in build/ (or $LEAFWRIGHT_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LEAFWRIGHT_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build"
