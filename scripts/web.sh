#!/usr/bin/env bash
# The page turn in the browser: the WebAssembly module and the playground in build-web/.
#
#   scripts/web.sh build   set up what is missing (emscripten, chromium, the pinned npm packages), build
#   scripts/web.sh test    build, then the module against the native command in Node, and the
#                          playground in headless Chromium (needs the native build, scripts/build.sh)
#   scripts/web.sh bench   the module's frame in Node against the native single-thread frame
#   scripts/web.sh serve   serve build-web/ on 127.0.0.1 for a person to try (the port is printed)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${LEAFWRIGHT_WEB_BUILD:-build-web}
native=${LEAFWRIGHT_BUILD:-build}

# Debian's emscripten finds its JavaScript parser (node-acorn) here under a Node from elsewhere.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

setup() {
  local packages=(emscripten node-acorn chromium npm) missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # A Node from another source brings its own npm.
  if [[ " ${missing[*]} " == *" npm "* ]] && command -v npm >/dev/null; then
    missing=("${missing[@]/npm/}")
  fi
  if [ -n "${missing[*]// /}" ]; then
    echo "web: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    # shellcheck disable=SC2068
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends ${missing[@]}
  fi
  # The test tools, exactly as locked.
  if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

build() {
  setup
  emcmake cmake -S . -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_TESTS=OFF -Wno-dev \
    >/dev/null
  cmake --build "$out/cmake" -j 4 --target leafwright-core
  cp "$out/cmake/web/leafwright-core.mjs" "$out/cmake/web/leafwright-core.wasm" "$out/"
  cp web/leafwright.mjs web/index.html web/playground.mjs web/playground.css web/commands.mjs "$out/"
  echo "web: built $out/ (leafwright.mjs, index.html)"
}

case "${1:-build}" in
build)
  build
  ;;
test)
  build
  if [ ! -x "$native/cli/leafwright" ]; then
    echo "web: the native command $native/cli/leafwright is missing; run scripts/build.sh first" >&2
    exit 1
  fi
  LEAFWRIGHT_WEB_BUILD="$root/$out" LEAFWRIGHT_COMMAND="$root/$native/cli/leafwright" \
    node --test web/test/
  ;;
bench)
  build
  cmake -S . -B "$native-bench-web" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_TESTS=OFF \
    -DLEAFWRIGHT_FREI0R=OFF >/dev/null
  cmake --build "$native-bench-web" -j 4 --target lw_bench
  LEAFWRIGHT_WEB_BUILD="$root/$out" node web/bench/frame.mjs "$native-bench-web/bench/lw_bench"
  ;;
serve)
  [ -f "$out/index.html" ] || build
  exec node web/serve.mjs "$out"
  ;;
*)
  echo "usage: scripts/web.sh build|test|bench|serve" >&2
  exit 2
  ;;
esac
