#!/usr/bin/env bash
# The page turn in the browser: the WebAssembly module and the playground in build-web/.
#
#   scripts/web.sh build   set up what is missing (emscripten, chromium, the pinned npm packages), build
#   scripts/web.sh test    build, then the module against the native command in Node, and the
#                          playground, the flipbook, the frames on WebGL2 and the gl-transitions file in headless
#                          Chromium (needs the native build, scripts/build.sh)
#   scripts/web.sh bench [ROUNDS]  the module's frame in Node against the same frame natively on one
#                          thread; the flipbook under a scripted drag; the frame on WebGL2 and on the CPU in Chromium
#   scripts/web.sh serve   serve build-web/ on 127.0.0.1 for a person to try (the port is printed):
#                          the playground, and the flipbook's demo at book.html
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${LEAFWRIGHT_WEB_BUILD:-build-web}
native=${LEAFWRIGHT_BUILD:-build}

# Debian's emscripten finds its JavaScript parser (node-acorn) here under a Node from elsewhere.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

setup() {
  local packages=(emscripten node-acorn chromium) missing=()
  # npm comes with a Node from elsewhere (NodeSource); Debian's own Node needs Debian's npm.
  command -v npm >/dev/null || packages+=(npm)
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "web: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends "${missing[@]}"
  fi
  # The test tools and pdfjs-dist, exactly as locked; without pdfjs-dist's optional canvas for Node,
  # since the flipbook runs it in a browser.
  if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --omit=optional --no-audit --no-fund --loglevel=error)
  fi
}

build() {
  setup
  # The module draws frames asked of the GPU on WebGL2 (a tree configured before that had it off).
  emcmake cmake -S . -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_TESTS=OFF -DLEAFWRIGHT_GPU=ON -Wno-dev \
    >/dev/null
  cmake --build "$out/cmake" -j 4 --target leafwright-core
  cp "$out/cmake/web/leafwright-core.mjs" "$out/cmake/web/leafwright-core.wasm" "$out/"
  cp web/leafwright.mjs web/index.html web/playground.mjs web/playground.css web/commands.mjs "$out/"
  # The flipbook, pdfjs-dist as locked (its module, worker and the standard fonts' data), and the
  # demo's book made from generated pages.
  cp web/flipbook.mjs web/flipbook-worker.mjs web/foldjob.mjs web/book.html "$out/"
  local pdfjs=web/node_modules/pdfjs-dist
  mkdir -p "$out/pdfjs"
  cp "$pdfjs/build/pdf.min.mjs" "$pdfjs/build/pdf.worker.min.mjs" "$pdfjs/LICENSE" "$out/pdfjs/"
  cp -r "$pdfjs/standard_fonts" "$pdfjs/wasm" "$pdfjs/iccs" "$out/pdfjs/"
  node web/demo-book.mjs "$out/demo-book.pdf"
  echo "web: built $out/ (leafwright.mjs, index.html, flipbook.mjs, book.html)"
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
  if [ ! -f "$native/gpu/leafwright-page-turn.glsl" ]; then
    echo "web: the gl-transitions file $native/gpu/leafwright-page-turn.glsl is missing; run scripts/build.sh first" >&2
    exit 1
  fi
  LEAFWRIGHT_WEB_BUILD="$root/$out" LEAFWRIGHT_COMMAND="$root/$native/cli/leafwright" \
    LEAFWRIGHT_GL_TRANSITION="$root/$native/gpu/leafwright-page-turn.glsl" \
    node --test web/test/module.test.mjs web/test/commands.test.mjs web/test/playground.test.mjs web/test/gpu.test.mjs \
    web/test/gltransition.test.mjs web/test/flipbook.test.mjs
  ;;
bench)
  build
  # The same frame natively, built as the module is (Release), without what the bench does not use.
  bench="$out/native"
  cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_TESTS=OFF -DLEAFWRIGHT_BENCH=OFF \
    -DLEAFWRIGHT_CLI=OFF -DLEAFWRIGHT_FREI0R=OFF -DLEAFWRIGHT_WEB_BENCH=ON >/dev/null
  cmake --build "$bench" -j 4 --target lw_web_frame_times
  LEAFWRIGHT_WEB_BUILD="$root/$out" node web/bench/frame.mjs "$bench/web/lw_web_frame_times" "${2:-5}"
  LEAFWRIGHT_WEB_BUILD="$root/$out" node web/bench/flipbook.mjs "${2:-3}"
  LEAFWRIGHT_WEB_BUILD="$root/$out" node web/bench/gpu.mjs "${2:-3}"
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
