#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's archive, when it is missing.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libopenimageio-dev libcli11-dev nlohmann-json3-dev
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
  frei0r-plugins-dev frei0r-plugins melt ffmpeg
  poppler-utils img2pdf qpdf time
  parallel slurm-wlm munge
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  debhelper dpkg-dev lintian help2man
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  emscripten node-acorn chromium
)
# npm comes with a Node from elsewhere (NodeSource); Debian's own Node needs Debian's npm.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
