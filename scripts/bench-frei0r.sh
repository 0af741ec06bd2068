#!/usr/bin/env bash
# The page-turn transition in melt against melt's stock frei0r `blend` transition: 48 frames at
# 1080p, every one of them in the transition, written as raw RGBA to NUT with real_time=-1 (melt's
# one render thread, no frame dropped), on the same two pictures. Runs go in pairs, the two
# alternating which goes first, so that load elsewhere on the machine touches both alike; each pair
# gives a ratio of wall time and one of CPU time (user + system, every thread of the process).
# Shows each pair as it goes, then prints a table of the median times and the median ratios against
# the targets (wall <= 1, CPU <= 1.5), which it also writes into docs/benchmarks.md
# (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0 only prints it).
#   LEAFWRIGHT_BENCH_RUNS    pairs (default 7)
#   LEAFWRIGHT_BENCH_BUILD   the Release build of the plug-ins (default build-bench-frei0r)
#   LEAFWRIGHT_BENCH_TASKSET CPUs to run melt on, e.g. 0-3 (default: wherever the process may run)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LEAFWRIGHT_BENCH_BUILD:-build-bench-frei0r}
runs=${LEAFWRIGHT_BENCH_RUNS:-7}
cpus=${LEAFWRIGHT_BENCH_TASKSET:-}
stock=/usr/lib/frei0r-1
frames=48
[ -f "$stock/blend.so" ] || { echo "bench-frei0r: the stock plug-ins are missing ($stock/blend.so)" >&2; exit 1; }
. scripts/lib/bench-record.sh
bench_record_begin bench-frei0r

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAFWRIGHT_TESTS=OFF -DLEAFWRIGHT_BENCH=OFF \
  -DLEAFWRIGHT_CLI=OFF >/dev/null
cmake --build "$build" --target leafwright_turn >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 -pix_fmt rgb24 "$work/a.png"
ffmpeg -v error -f lavfi -i mandelbrot=s=1920x1080 -frames:v 1 -pix_fmt rgb24 "$work/b.png"
export FREI0R_PATH="$PWD/$build/frei0r:$stock"

# Pinned here, so that melt and everything the run starts after this stay on those CPUs.
[ -n "$cpus" ] && taskset -cp "$cpus" $$ >/dev/null
. scripts/melt-run.sh
render() {
  melt_run -silent -profile atsc_1080p_25 "$work/a.png" out=$((frames - 1)) "$work/b.png" \
    out=$((frames - 1)) -mix "$frames" -mixer "$@" \
    -consumer avformat:"$work/out.nut" vcodec=rawvideo pix_fmt=rgba real_time=-1 2>"$work/melt.log" || true
}
# Every run must have written every frame, or its time means nothing; else melt says why.
checkFrames() {
  local got=0
  [ -f "$work/out.nut" ] &&
    got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/out.nut")
  if [ "$got" != "$frames" ]; then
    echo "bench-frei0r: melt with $1 wrote $got frames, not $frames; it said:" >&2
    cat "$work/melt.log" >&2
    exit 1
  fi
  rm "$work/out.nut"
}
# "wall cpu" in seconds for one render; bash's own timer counts the children's CPU time. A render
# that melt_run had to start again is timed again, since the stopped try's time is not the effect's.
measure() {
  local TIMEFORMAT='%R %U %S'
  { time render "$@"; } 2>"$work/time"
  local again
  for ((again = 0; again < 3; again++)); do
    grep -q '^melt-run: .*(try [0-9]* of [0-9]*)$' "$work/melt.log" || break
    rm -f "$work/out.nut"
    { time render "$@"; } 2>"$work/time"
  done
  awk '{ print $1, $2 + $3 }' "$work/time"
}
turn=(frei0r.leafwright_turn 0="0=0;-1=1")
blend=(frei0r.blend 0="0=0;-1=1")

render "${turn[@]}" # warm: the plug-ins and pictures in the page cache
checkFrames "${turn[0]}"

: >"$work/pairs"
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then
    t=$(measure "${turn[@]}") && checkFrames "${turn[0]}"
    b=$(measure "${blend[@]}") && checkFrames "${blend[0]}"
  else
    b=$(measure "${blend[@]}") && checkFrames "${blend[0]}"
    t=$(measure "${turn[@]}") && checkFrames "${turn[0]}"
  fi
  echo "$t $b" >>"$work/pairs"
  awk -v i=$((i + 1)) '{ printf "pair %d: page turn %.3f s wall, %.3f s CPU; blend %.3f s wall, %.3f s CPU; ratios %.2f wall, %.2f CPU\n",
    i, $1, $2, $3, $4, $1 / $3, $2 / $4 }' <<<"$t $b" >&2
done

bench_record awk -v n="$runs" -v f="$frames" '
  function median(a, k,   i, j, t) {
    for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  { tw[NR] = $1; tc[NR] = $2; bw[NR] = $3; bc[NR] = $4; rw[NR] = $1 / $3; rc[NR] = $2 / $4 }
  END {
    TW = median(tw, NR); TC = median(tc, NR); BW = median(bw, NR); BC = median(bc, NR)
    RW = median(rw, NR); RC = median(rc, NR)
    printf "| %d frames at 1080p in melt, medians of %d pairs | wall (s) | ms a frame | CPU (s) |\n", f, n
    printf "|---|---:|---:|---:|\n"
    printf "| page turn | %.3f | %.1f | %.3f |\n", TW, TW * 1000 / f, TC
    printf "| blend | %.3f | %.1f | %.3f |\n", BW, BW * 1000 / f, BC
    printf "| page turn / blend, median of the pairs\047 ratios | %.2f | | %.2f |\n", RW, RC
    printf "\nTargets: wall at most 1.0 × blend\047s, %s; CPU at most 1.5 × blend\047s, %s.\n",
      (RW <= 1.0) ? "met" : "not met", (RC <= 1.5) ? "met" : "not met"
  }' "$work/pairs"
