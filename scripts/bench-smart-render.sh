#!/usr/bin/env bash
# What a 1 s page turn between two 1080p H.264 clips costs: between two 60 s clips against the same
# turn between two 4 s clips, against the same turn with every frame encoded again (--no-copy), and
# against ffmpeg's own xfade with the same encoder settings (libx264, CRF 18, yuv420p, AAC), on the
# 60 s clips and on two 10 s clips; and the join of the 60 s clips copied into Matroska, whose
# millisecond timestamps the join stamps anew. The clips (30 fps, a keyframe every 2 s, AAC sound) are made
# once and kept. Repetitions run interleaved, so a burst of load elsewhere touches one run of each;
# a table of the medians and ratios is printed and written into docs/benchmarks.md
# (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0 only prints it).
#
#   scripts/bench-smart-render.sh
#   LEAFWRIGHT_BENCH_REPETITIONS=5 scripts/bench-smart-render.sh
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${LEAFWRIGHT_BENCH_REPETITIONS:-3}
work=build-bench-smart-render
. scripts/lib/bench-record.sh
bench_record_begin bench-smart-render
mkdir -p "$work/clips" "$work/out"

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" --target leafwright >/dev/null
leafwright="$work/build/cli/leafwright"

clip() { # NAME PATTERN SECONDS TONE
  local out="$work/clips/$1.mp4"
  [[ -s $out ]] && return
  echo "bench-smart-render: making $out" >&2
  ffmpeg -nostdin -v error -y -f lavfi -i "$2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=$4:sample_rate=48000" -t "$3" \
    -c:v libx264 -preset veryfast -crf 20 -g 60 -keyint_min 60 -sc_threshold 0 -pix_fmt yuv420p \
    -c:a aac "$out.part.mp4"
  mv "$out.part.mp4" "$out"
}
clip long-a testsrc2 60 440
clip long-b testsrc 60 880
clip mid-a testsrc2 10 440
clip mid-b testsrc 10 880
clip short-a testsrc2 4 440
clip short-b testsrc 4 880
for c in long-a long-b; do
  [[ -s $work/clips/$c.mkv ]] || ffmpeg -nostdin -v error -y -i "$work/clips/$c.mp4" -c copy "$work/clips/$c.mkv"
done

# Each way of making the turn, timed in seconds on one line.
seconds() { # COMMAND...
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/out/last.err" || { cat "$work/out/last.err" >&2; exit 1; }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
short() { "$leafwright" turn "$work/clips/short-a.mp4" "$work/clips/short-b.mp4" -o "$work/out/short.mp4" -q --duration 1; }
long() { "$leafwright" turn "$work/clips/long-a.mp4" "$work/clips/long-b.mp4" -o "$work/out/long.mp4" -q --duration 1; }
longmkv() { "$leafwright" turn "$work/clips/long-a.mkv" "$work/clips/long-b.mkv" -o "$work/out/long.mkv" -q --duration 1; }
full() { "$leafwright" turn "$work/clips/long-a.mp4" "$work/clips/long-b.mp4" -o "$work/out/full.mp4" -q --duration 1 --no-copy; }
full10() { "$leafwright" turn "$work/clips/mid-a.mp4" "$work/clips/mid-b.mp4" -o "$work/out/full10.mp4" -q --duration 1 --no-copy; }
fade() { # CLIP-A CLIP-B OFFSET OUT
  ffmpeg -nostdin -v error -y -i "$1" -i "$2" -filter_complex \
    "[0:v][1:v]xfade=transition=fade:duration=1:offset=$3[v];[0:a][1:a]acrossfade=d=1[a]" \
    -map '[v]' -map '[a]' -c:v libx264 -crf 18 -pix_fmt yuv420p -c:a aac "$4"
}
xfade() { fade "$work/clips/long-a.mp4" "$work/clips/long-b.mp4" 59 "$work/out/xfade.mp4"; }
xfade10() { fade "$work/clips/mid-a.mp4" "$work/clips/mid-b.mp4" 9 "$work/out/xfade10.mp4"; }

declare -A times
ways=(short long full xfade full10 xfade10 longmkv)
for ((r = 1; r <= reps; r++)); do
  for way in "${ways[@]}"; do
    t=$(seconds "$way")
    times[$way]+="$t "
    echo "bench-smart-render: run $r $way ${t}s" >&2
  done
done

bench_record python3 - "$reps" "${times[short]}" "${times[long]}" "${times[full]}" "${times[xfade]}" "${times[full10]}" "${times[xfade10]}" \
  "${times[longmkv]}" <<'EOF'
import statistics, sys
reps = sys.argv[1]
short, long_, full, xfade, full10, xfade10, longmkv = (statistics.median(float(t) for t in a.split()) for a in sys.argv[2:])
met = lambda ok: "met" if ok else "not met"
print(f"| 1 s turn, 1080p H.264, {'median of 1 run' if reps == '1' else f'medians of {reps} runs'} | time (s) | ratio |")
print("|---|---:|---:|")
print(f"| two 4 s clips, joined | {short:.2f} | 1 |")
print(f"| two 60 s clips, joined | {long_:.2f} | {long_ / short:.2f}× the 4 s clips |")
print(f"| the 60 s clips in Matroska, joined into `.mkv` | {longmkv:.2f} | {longmkv / long_:.2f}× the `.mp4` join |")
print(f"| two 60 s clips, every frame encoded again (`--no-copy`) | {full:.2f} | {full / long_:.2f}× the join |")
print(f"| two 60 s clips, ffmpeg `xfade` + `acrossfade` | {xfade:.2f} | "
      f"{xfade / long_:.2f}× the join; `--no-copy` {full / xfade:.2f}× it |")
print(f"| two 10 s clips, `--no-copy` | {full10:.2f} | {full10 / xfade10:.2f}× `xfade` |")
print(f"| two 10 s clips, ffmpeg `xfade` + `acrossfade` | {xfade10:.2f} | 1 |")
print()
print(f"Targets: the 60 s turn at most 3× the 4 s one ({long_ / short:.2f}×, {met(long_ / short <= 3)}); "
      f"`xfade` at least 10× the join ({xfade / long_:.2f}×, {met(xfade / long_ >= 10)}); "
      f"`--no-copy` at most 0.9× `xfade` on the 10 s clips ({full10 / xfade10:.2f}×, {met(full10 / xfade10 <= 0.9)}).")
EOF
