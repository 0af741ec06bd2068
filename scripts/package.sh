#!/usr/bin/env bash
# Builds a release in dist/: `deb` the Debian packages (leafwright, leafwright-obs, and their
# -dbgsym) with debhelper; `windows` the Windows zip (the host's library, the frei0r plug-ins, the
# editors' descriptions and the gl-transitions file) and a second zip of their debug information,
# cross-built with mingw-w64 in build-win.
# The version is the project's own (CMake reads it from the effect's identity), written into the
# package's changelog here so that it is kept in one place.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
kind=${1:-}
dist=${LEAFWRIGHT_DIST:-$top/dist}

version() {
  local part v=()
  for part in Major Minor Patch; do
    v+=("$(sed -n "s/.*kVersion$part = \([0-9]*\);.*/\1/p" entry/Identity.h)")
  done
  (IFS=.; echo "${v[*]}")
}

deb() {
  local ver stage date
  ver=$(version)
  # dpkg-buildpackage writes the packages beside the source folder: both live in one scratch folder.
  stage=$(mktemp -d)/leafwright-$ver
  mkdir "$stage"
  trap 'rm -rf "$(dirname "$stage")"' RETURN
  # A copy of what git holds (the work tree's own state of those files), so that no build folder
  # of the work tree goes into the source.
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$stage"
  date=$(git log -1 --format=%cD 2>/dev/null || date -R)
  cat >"$stage/debian/changelog" <<CHANGES
leafwright ($ver) unstable; urgency=medium

  * Release $ver.

 -- Leafwright authors <authors@leafwright.dev>  $date
CHANGES
  (cd "$stage" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$stage.log" 2>&1 || {
    tail -n 40 "$stage.log" >&2; echo "package: dpkg-buildpackage failed" >&2; return 1; }
  mkdir -p "$dist"
  mv "$stage"/../leafwright{,-obs}{,-dbgsym}_"$ver"_amd64.*deb "$dist"/
  echo "$dist/leafwright_${ver}_amd64.deb"
}

windows() {
  local ver build stage debug name
  ver=$(version)
  build=${LEAFWRIGHT_WIN_BUILD:-build-win}
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAFWRIGHT_TESTS=OFF >/dev/null
  cmake --build "$build" --target Leafwright leafwright_turn leafwright_curl leafwright_descriptions \
    lw_gl_transition >/dev/null
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  name=leafwright-$ver-win64
  debug=$stage/debug
  mkdir -p "$stage/$name"/{frei0r-1,kdenlive/transitions,kdenlive/effects,shotcut/filters,gl-transitions,notices} "$debug"
  cp "$build/entry/Leafwright.dll" "$stage/$name/"
  cp "$build/frei0r/leafwright_turn.dll" "$build/frei0r/leafwright_curl.dll" "$stage/$name/frei0r-1/"
  cp "$build/entry/Leafwright.dll.debug" "$build/frei0r/leafwright_turn.dll.debug" \
     "$build/frei0r/leafwright_curl.dll.debug" "$debug/"
  # The editors' descriptions as the build wrote them from the plug-ins' parameter table.
  cp -r "$build/frei0r/editors/kdenlive/." "$stage/$name/kdenlive/"
  cp -r "$build/frei0r/editors/shotcut/leafwright_curl" "$stage/$name/shotcut/filters/"
  cp "$build/gpu/leafwright-page-turn.glsl" "$stage/$name/gl-transitions/"
  cp LICENSE Win/release/NOTICES.txt "$stage/$name/"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/$name/notices/gcc-mingw-w64.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$stage/$name/notices/mingw-w64.txt"
  sed "s/@VERSION@/$ver/g" Win/release/README.txt >"$stage/$name/README.txt"
  # Windows' own line ends for the texts a user opens in Notepad.
  find "$stage/$name" -name '*.txt' -o -name LICENSE | while read -r f; do sed -i 's/\r*$/\r/' "$f"; done
  mkdir -p "$dist"
  rm -f "$dist/$name.zip" "$dist/$name-debug.zip"
  (cd "$stage" && zip -qrX "$dist/$name.zip" "$name" && cd "$debug" && zip -qX "$dist/$name-debug.zip" ./*.debug)
  echo "$dist/$name.zip"
}

case $kind in
  deb) deb ;;
  windows) windows ;;
  *) echo "usage: scripts/package.sh deb|windows" >&2; exit 2 ;;
esac
