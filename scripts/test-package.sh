#!/usr/bin/env bash
# The releases as a user gets them. The Windows zip holds every file its README.txt names. The
# Debian package: built with debhelper, passed by
# lintian with no error and no warning, unpacked into a scratch root, and there the command renders
# a still and a clip, and libobs finds and loads the OBS module there; then, with the package's
# plug-ins laid over the system's frei0r folder (a private mount namespace, no FREI0R_PATH), melt
# finds and runs the transition and GStreamer lists the filter.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LEAFWRIGHT_DIST=$work/dist
fail() { echo "package: $*" >&2; exit 1; }

zip=$(bash scripts/package.sh windows)
mkdir "$work/win"
unzip -q "$zip" -d "$work/win"
top=$work/win/$(basename "$zip" .zip)
# The entries of "What goes where" start their lines (past its heading and underline): files, or
# folders ending in a backslash, one or several separated by commas, then what they are.
named=$(sed -n '/^What goes where/,/^Debug information/p' "$top/README.txt" | tr -d '\r' | sed '1,2d;$d' \
  | grep -E '^[A-Za-z]' | sed 's/  .*//; s/, /\n/g' | tr '\\' /)
[ -n "$named" ] || fail "README.txt names no file"
for f in $named; do
  [ -e "$top/$f" ] || fail "the Windows zip has no $f, which its README.txt names"
done
unzip -l "${zip%.zip}-debug.zip" | grep -q 'leafwright_turn.dll.debug' || fail "the debug zip lacks leafwright_turn.dll.debug"

deb=$(bash scripts/package.sh deb)
ver=$(dpkg-deb -f "$deb" Version)

# lintian's tags, errors and warnings (and nothing overridden without a reason in the package).
debs=("$deb" "${deb/leafwright_/leafwright-dbgsym_}" "${deb/leafwright_/leafwright-obs_}" "${deb/leafwright_/leafwright-obs-dbgsym_}")
report=$(lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" 2>&1 \
  | grep -v 'running with root privileges' || true)
if [ -n "$report" ]; then
  printf 'package: lintian reports\n%s\n' "$report" >&2
  exit 1
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "${debs[2]}" "$root"
# The command's package holds no OBS module, so that it pulls in no libobs.
dpkg-deb -c "$deb" | grep -q obs-plugins && fail "the leafwright package holds the OBS module, which leafwright-obs is for"
for f in usr/bin/leafwright usr/lib/x86_64-linux-gnu/leafwright/libLeafwright.so \
         usr/lib/x86_64-linux-gnu/leafwright/libLeafwrightImages.so \
         usr/lib/frei0r-1/leafwright_turn.so usr/lib/frei0r-1/leafwright_curl.so \
         usr/share/kdenlive/transitions/frei0r_leafwright_turn.xml \
         usr/share/kdenlive/effects/frei0r_leafwright_curl.xml \
         usr/share/shotcut/qml/filters/leafwright_curl/meta.qml \
         usr/lib/x86_64-linux-gnu/obs-plugins/leafwright.so usr/share/obs/obs-plugins/leafwright/locale/en-US.ini \
         usr/share/leafwright/gl-transitions/leafwright-page-turn.glsl usr/share/leafwright/slurm-render.sh \
         usr/share/man/man1/leafwright.1.gz usr/share/doc/leafwright/copyright; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done
[ "$("$root/usr/bin/leafwright" --version)" = "leafwright $ver" ] || fail "--version does not say $ver"

# The command from the unpacked root: its private libraries found in lib/<triplet>/leafwright, the
# image module loaded for a PNG, ffmpeg run for a movie.
(cd "$work" && "$root/usr/bin/leafwright" render -o still.png && "$root/usr/bin/leafwright" turn -o turn.mp4 --frames 1-6) \
  || fail "the unpacked command did not render"
ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$work/turn.mp4" \
  | grep -qx 6 || fail "the unpacked command's movie has not 6 frames"

# The farm's submitter, installed with the command: a mistake in its own flags exits 2 with its
# usage; with no LEAFWRIGHT it plans with the leafwright on PATH. A stand-in sbatch keeps each job
# (the array's script, the join's --wrap line) and answers its number; the kept jobs, run here one
# after the other, join to the whole run.
slurm=$root/usr/share/leafwright/slurm-render.sh
[ -x "$slurm" ] || fail "the package's slurm-render.sh is not executable"
set +e
"$slurm" -x 2>"$work/slurm-usage.txt"
status=$?
set -e
[ "$status" = 2 ] && grep -q '^usage: .*slurm-render.sh' "$work/slurm-usage.txt" \
  || fail "slurm-render.sh -x exits $status, not 2 with its usage"
mkdir -p "$work/stand-in" "$work/jobs" "$work/farm"
cat >"$work/stand-in/sbatch" <<'SBATCH'
#!/usr/bin/env bash
n=$(($(ls "$JOBS" | wc -l) + 1))
if [ "${*: -2:1}" = --wrap ]; then printf '%s\n' "${*: -1}" >"$JOBS/$n"; else cp "${*: -1}" "$JOBS/$n"; fi
echo "$n"
SBATCH
chmod +x "$work/stand-in/sbatch"
ids=$(cd "$work/farm" && env -u LEAFWRIGHT PATH="$root/usr/bin:$work/stand-in:$PATH" JOBS="$work/jobs" \
  "$slurm" -n 2 -c 1 -- turn --frames 1-4 -o farm.mp4) || fail "slurm-render.sh did not submit the run"
[ "$ids" = "1 2" ] || fail "slurm-render.sh printed '$ids', not the array's and the join's job ids"
(cd "$work/farm" && export PATH="$root/usr/bin:$PATH" && SLURM_ARRAY_TASK_ID=1 sh "$work/jobs/1" &&
  SLURM_ARRAY_TASK_ID=2 sh "$work/jobs/1" && sh "$work/jobs/2") >"$work/farm.log" 2>&1 \
  || { cat "$work/farm.log" >&2; fail "the jobs slurm-render.sh submitted did not run"; }
ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$work/farm/farm.mp4" \
  | grep -qx 4 || fail "the joined movie of slurm-render.sh's jobs has not 4 frames"

# OBS's module search finds the packaged module under the unpacked root, its text beside it, and the
# transition turns there as the build's does (the OBS tests' program, run against the root).
obs_tests=${LEAFWRIGHT_BUILD:-build}/tests/obs/lw_obs_tests
if [ -x "$obs_tests" ]; then
  LEAFWRIGHT_OBS_PREFIX=$root/usr "$obs_tests" \
    --gtest_filter='ObsTransitionTest.OBSFindsTheModuleAndItsTextWhereTheyLie:Properties/ObsPropertyTest.*/Defaults' \
    >"$work/obs.log" 2>&1 || { tail -n 30 "$work/obs.log" >&2; fail "OBS does not load the package's module"; }
  obs="OBS loads its module and turns"
else
  obs="(no $obs_tests: the OBS module was not loaded)"
fi

if ! unshare -m true 2>/dev/null; then
  echo "package: skipping the melt and GStreamer checks: no private mount namespace here (needs root)"
  exit 0
fi
frei0r=/usr/lib/frei0r-1
mkdir -p "$work/out"
unshare -m bash -euc '
  mount -t overlay overlay -o "lowerdir=$1/usr/lib/frei0r-1:$2" "$2"
  cd "$3"
  bash "$4" -silent -profile atsc_720p_25 color:red out=11 color:blue out=11 -mix 6 \
    -mixer frei0r.leafwright_turn "0=0=0;-1=1" -consumer avformat:out/f%02d.png vcodec=png real_time=-1 2>melt.log
  GST_REGISTRY=$3/gst.bin gst-inspect-1.0 frei0r-filter-leafwright-curl >gst.log 2>&1
' _ "$root" "$frei0r" "$work" "$PWD/scripts/melt-run.sh" || fail "melt or gst-inspect-1.0 failed with the package's plug-ins (see $work)"
ls "$work/out" | grep -q . || fail "melt wrote no frame with the package's transition"
# Frames 7 to 12 are the mix: in its middle the page is turning, so both clips show.
mean() { ffmpeg -v error -i "$1" -vf scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - | od -An -tu1 | tr -s ' '; }
mid=$(mean "$work/out/f10.png")
case $mid in
  " 255 0 0" | " 0 0 255") fail "melt's frame 10 is one clip alone ($mid): the transition did not turn the page" ;;
esac
grep -q 'frei0r-filter-leafwright-curl' "$work/gst.log" || fail "gst-inspect-1.0 does not know the curl filter"
echo "package: $zip holds what its README.txt names; $deb passes lintian; unpacked, the command and its slurm-render.sh, melt (mid-turn mean$mid) and GStreamer run it; $obs"
