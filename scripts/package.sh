#!/usr/bin/env bash
# Builds a release: `deb` makes the Debian package (and its -dbgsym) with debhelper, in dist/.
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
  mv "$stage"/../leafwright_"$ver"_amd64.deb "$stage"/../leafwright-dbgsym_"$ver"_amd64.*deb "$dist"/
  echo "$dist/leafwright_${ver}_amd64.deb"
}

case $kind in
  deb) deb ;;
  *) echo "usage: scripts/package.sh deb" >&2; exit 2 ;;
esac
