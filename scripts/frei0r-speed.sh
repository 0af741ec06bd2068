#!/usr/bin/env bash
# Wall time of a 48-frame 1080p page-turn transition rendered by melt to uncompressed video, against
# melt with the stock frei0r `blend` transition on the same two pictures, in one run with the two
# interleaved (alternating which goes first), so load elsewhere on the machine touches both alike.
# Prints each run and the medians; the target is a page turn within 2x of blend.
#   LEAFWRIGHT_SPEED_RUNS   runs of each (default 5)
# Builds the plug-ins in Release (build-frei0r-speed/, or $LEAFWRIGHT_SPEED_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LEAFWRIGHT_SPEED_BUILD:-build-frei0r-speed}
runs=${LEAFWRIGHT_SPEED_RUNS:-5}
stock=/usr/lib/frei0r-1
[ -f "$stock/blend.so" ] || { echo "frei0r-speed: the stock plug-ins are missing ($stock/blend.so)" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_TESTS=OFF -DLEAFWRIGHT_BENCH=OFF \
  -DLEAFWRIGHT_CLI=OFF >/dev/null
cmake --build "$build" --target leafwright_turn leafwright_curl >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 -pix_fmt rgb24 "$work/a.png"
ffmpeg -v error -f lavfi -i mandelbrot=s=1920x1080 -frames:v 1 -pix_fmt rgb24 "$work/b.png"
export FREI0R_PATH="$PWD/$build/frei0r:$stock"

# 48 frames, every one of them in the transition; raw RGBA in NUT, so that no encoder's time hides
# the transition's. real_time=-1: melt's consumer would otherwise drop frames when the machine is busy.
render() {
  melt -silent -profile atsc_1080p_25 "$work/a.png" out=47 "$work/b.png" out=47 -mix 48 -mixer "$@" \
    -consumer avformat:"$work/out.nut" vcodec=rawvideo pix_fmt=rgba real_time=-1 2>"$work/melt.log" || true
}
# Every run must have written all 48 frames, or its time means nothing; else melt says why.
checkFrames() {
  local frames=0
  [ -f "$work/out.nut" ] &&
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/out.nut")
  if [ "$frames" != 48 ]; then
    echo "frei0r-speed: melt with $1 wrote $frames frames, not 48; it said:" >&2
    cat "$work/melt.log" >&2
    exit 1
  fi
  rm "$work/out.nut"
}
seconds() {
  local start end
  start=$(date +%s.%N)
  render "$@"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }' 
}
turn=(frei0r.leafwright_turn 0="0=0;-1=1")
blend=(frei0r.blend 0="0=0;-1=1")

render "${turn[@]}" # warm: the plug-ins and pictures in the page cache
checkFrames "${turn[0]}"

turnTimes=() blendTimes=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then
    turnTimes+=("$(seconds "${turn[@]}")")
    checkFrames "${turn[0]}"
    blendTimes+=("$(seconds "${blend[@]}")")
    checkFrames "${blend[0]}"
  else
    blendTimes+=("$(seconds "${blend[@]}")")
    checkFrames "${blend[0]}"
    turnTimes+=("$(seconds "${turn[@]}")")
    checkFrames "${turn[0]}"
  fi
  printf 'run %d: page turn %.3f s, blend %.3f s\n' "$((i + 1))" "${turnTimes[-1]}" "${blendTimes[-1]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
t=$(median "${turnTimes[@]}")
b=$(median "${blendTimes[@]}")
awk -v t="$t" -v b="$b" -v n="$runs" 'BEGIN {
  printf "median of %d: page turn %.3f s (%.1f ms/frame), blend %.3f s (%.1f ms/frame), ratio %.2f (target <= 2)\n",
    n, t, t * 1000 / 48, b, b * 1000 / 48, t / b }' 
