#!/usr/bin/env bash
# A book in chunks against one run: a PDF of PAGES pages (default 100) at SIZE (default 3840x2160)
# turned into an H.264 movie, once as one run and once as CHUNKS chunks (default 4) of CPUS CPUs
# each (default 3, --threads and taskset) run at once by GNU parallel, then joined. Prints a table of
# the wall times (the one run, the chunks, and the join's own) and writes it into docs/benchmarks.md
# (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0 only prints it).
# Usage: scripts/bench-farm.sh [PAGES [SIZE [CHUNKS [CPUS]]]]   (LEAFWRIGHT_BUILD: the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LEAFWRIGHT_BUILD:-build}
lw=$PWD/$build/cli/leafwright
pages=${1:-100} size=${2:-3840x2160} chunks=${3:-4} cpus=${4:-3}
for tool in ffmpeg img2pdf parallel taskset; do
  command -v "$tool" >/dev/null || { echo "bench-farm: $tool is missing" >&2; exit 1; }
done
[ -x "$lw" ] || { echo "bench-farm: build the command first (scripts/build.sh)" >&2; exit 1; }
. scripts/lib/bench-record.sh
bench_record_begin bench-farm "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Pages of the frame's size at 150 dpi, JPEGs that img2pdf embeds as they are.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=1" -frames:v "$pages" -q:v 3 page-%03d.jpg
img2pdf --imgsize 150dpi page-*.jpg -o book.pdf
run=(turn book.pdf --hold 1f --duration 6f --dpi 150 -q)
now() { date +%s.%N; }
took() { printf '%.2f' "$(echo "$2 - $1" | bc)"; }

t0=$(now)
taskset -c 0-$((chunks * cpus - 1)) "$lw" "${run[@]}" --threads $((chunks * cpus)) -o one.mp4
t1=$(now)
"$lw" plan --chunks "$chunks" "${run[@]}" -o joined.mp4 > plan.txt
# Chunk k on CPUs (k-1)*cpus .. k*cpus-1.
head -n -1 plan.txt | awk -v c="$cpus" '{ printf "taskset -c %d-%d %s --threads %d\n", (NR-1)*c, NR*c-1, $0, c }' > chunks.txt
t2=$(now)
parallel -j "$chunks" < chunks.txt
t3=$(now)
tail -n 1 plan.txt | sh
t4=$(now)
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 joined.mp4)
table() {
  echo "| $pages pages at $size, $frames frames, H.264 | wall time (s) |"
  echo "|---|---:|"
  echo "| one run, $((chunks * cpus)) CPUs | $(took "$t0" "$t1") |"
  echo "| $chunks chunks of $cpus CPUs, at once | $(took "$t2" "$t3") |"
  echo "| their join (packets copied) | $(took "$t3" "$t4") |"
  echo "| chunks and join | $(took "$t2" "$t4") |"
}
bench_record table
