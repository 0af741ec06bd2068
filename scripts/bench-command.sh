#!/usr/bin/env bash
# The command end to end on 1080p: a 48-frame turn to PNG against the command as it was before it
# wrote frames on several threads (a baseline revision, built from git in build-bench-command/),
# and a 48-frame turn to MP4 against ffmpeg alone encoding the same frames from a raw pipe.
# Repetitions run interleaved; a table of the medians and their ratios is printed and written into
# docs/benchmarks.md (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0 only prints it).
#
#   scripts/bench-command.sh [BASELINE_REVISION]   (default e237728, the command before this work)
#   LEAFWRIGHT_BENCH_REPETITIONS=5 scripts/bench-command.sh
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=${1:-e237728}
reps=${LEAFWRIGHT_BENCH_REPETITIONS:-3}
work=build-bench-command
. scripts/lib/bench-record.sh
bench_record_begin bench-command "$@"
scripts/setup.sh
mkdir -p "$work"

build() { # SOURCE BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" --target leafwright >/dev/null
}
echo "bench-command: building this tree and $baseline (Release)"
build . "$work/new"
rm -rf "$work/baseline-src"
mkdir -p "$work/baseline-src"
git archive "$baseline" | tar -x -C "$work/baseline-src"
build "$work/baseline-src" "$work/baseline"
new="$work/new/cli/leafwright"
old="$work/baseline/cli/leafwright"

# Two pictures with the grain of camera frames, which PNG cannot squeeze much.
in="$work/inputs"
mkdir -p "$in"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080,noise=alls=12:allf=u" -frames:v 1 "$in/a.png"
ffmpeg -nostdin -v error -y -f lavfi -i "smptehdbars=s=1920x1080,noise=alls=12:allf=u" -frames:v 1 "$in/b.png"
turn=(turn "$in/a.png" "$in/b.png" --frames 1-48 -q)

# The frames of the movie, raw, for ffmpeg alone; the same encoder settings as the command's own.
"$new" "${turn[@]}" -o "$in/f-##.png"
ffmpeg -nostdin -v error -y -i "$in/f-%02d.png" -f rawvideo -pix_fmt argb "$in/frames.raw"
encode=(-c:v libx264 -pix_fmt yuv420p -crf 18)

declare -A cmd
cmd[png-baseline]="\"$old\" ${turn[*]@Q} -o $work/out-old/t-##.png"
cmd[png]="\"$new\" ${turn[*]@Q} -o $work/out-new/t-##.png"
cmd[png-level6]="\"$new\" ${turn[*]@Q} -o $work/out-new6/t-##.png --compression 6"
cmd[mp4]="\"$new\" ${turn[*]@Q} -o $work/out-mp4/t.mp4"
cmd[ffmpeg-alone]="cat $in/frames.raw | ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt argb -s 1920x1080 \
-framerate 25 -i pipe:0 ${encode[*]} -f mp4 $work/out-ffmpeg/t.mp4"
mkdir -p "$work"/out-{old,new,new6,mp4,ffmpeg}

declare -A times
names=(png-baseline png png-level6 mp4 ffmpeg-alone)
for ((r = 1; r <= reps; r++)); do
  for name in $(printf '%s\n' "${names[@]}" | shuf); do
    start=$(date +%s.%N)
    bash -c "${cmd[$name]}"
    end=$(date +%s.%N)
    times[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
  done
  echo "bench-command: repetition $r of $reps done"
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A m
for name in "${names[@]}"; do m[$name]=$(echo "${times[$name]}" | median); done

bench_record awk -v old="${m[png-baseline]}" -v png="${m[png]}" -v png6="${m[png-level6]}" -v mp4="${m[mp4]}" \
  -v alone="${m[ffmpeg-alone]}" -v reps="$reps" -v baseline="$baseline" 'BEGIN {
    s = old / png; r = mp4 / alone
    printf "| 48-frame 1080p turn, medians of %d interleaved runs | time (s) | ratio |\n", reps
    printf "|---|---:|---:|\n"
    printf "| PNG, baseline command (%s) | %.2f | 1 |\n", baseline, old
    printf "| PNG, frames written on all cores (level 3, the default) | %.2f | %.1f× faster |\n", png, s
    printf "| PNG, frames written on all cores, `--compression 6` | %.2f | %.1f× faster |\n", png6, old / png6
    printf "| MP4 through ffmpeg | %.2f | %.2f× ffmpeg alone |\n", mp4, r
    printf "| ffmpeg alone, the same frames from a raw pipe | %.2f | 1 |\n", alone
    printf "\nTargets: PNG at least 5× faster than the baseline (%.1f×, %s); MP4 at most 1.5× ffmpeg alone (%.2f×, %s).\n",
      s, (s >= 5) ? "met" : "not met", r, (r <= 1.5) ? "met" : "not met"
  }'
