#!/usr/bin/env bash
# Peak memory of a book against its page count: PDFs of 20 and of 200 A5 pages (874x1240 at
# 150 dpi) turned into a movie, each under /usr/bin/time -v. The command reads a PDF's pages one at
# a time as the frames need them, so the two peaks should be alike; one that grew with the pages
# would be ten times the other. Prints a table of each run's peak resident size and time, and their
# ratio, and writes it into docs/benchmarks.md (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0
# only prints it): /usr/bin/time's figure is the largest of the command and its children (ffmpeg,
# pdftoppm), so the command's own high-water mark (VmHWM) is also read from /proc while it runs.
# Usage: scripts/bench-book.sh [PAGES_SMALL PAGES_LARGE]   (LEAFWRIGHT_BUILD: the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LEAFWRIGHT_BUILD:-build}
command=$build/cli/leafwright
small=${1:-20}
large=${2:-200}
for tool in ffmpeg img2pdf pdftoppm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-book: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$command" ] || { echo "bench-book: build the command first (scripts/build.sh)" >&2; exit 1; }
. scripts/lib/bench-record.sh
bench_record_begin bench-book "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One A5 page at 150 dpi, as a JPEG that img2pdf embeds as it is.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=874x1240 -frames:v 1 -q:v 3 "$work/page.jpg"

peak_kib() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
wall() { sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1"; }

declare -A peak self
rows=()
for pages in "$small" "$large"; do
  args=()
  for ((k = 0; k < pages; ++k)); do args+=("$work/page.jpg"); done
  img2pdf --imgsize 150dpi "${args[@]}" -o "$work/book-$pages.pdf"
  # Each page held one frame and turned over two: every page is read, and most frames are turns.
  /usr/bin/time -v -o "$work/time-$pages.txt" \
    "$command" turn "$work/book-$pages.pdf" -o "$work/book-$pages.mkv" --codec ffv1 --hold 1f --duration 2f -q &
  timer=$!
  own=0
  while kill -0 "$timer" 2>/dev/null; do
    pid=$(pgrep -P "$timer" -x leafwright || true)
    if [ -n "$pid" ]; then
      hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$hwm" ] && [ "$hwm" -gt "$own" ] && own=$hwm
    fi
    sleep 0.1
  done
  wait "$timer"
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
    "$work/book-$pages.mkv")
  peak[$pages]=$(peak_kib "$work/time-$pages.txt")
  self[$pages]=$own
  rows+=("$(printf '| %d pages | %d | %s | %.1f | %.1f |' "$pages" "$frames" "$(wall "$work/time-$pages.txt")" \
    "$(echo "${peak[$pages]} / 1024" | bc -l)" "$(echo "$own / 1024" | bc -l)")")
  echo "bench-book: $pages pages done" >&2
  rm -f "$work/book-$pages.mkv"
done
table() {
  echo "| A5 pages at 150 dpi to FFV1 | frames | wall (m:ss) | peak RSS with its children (MiB) | its own peak (MiB) |"
  echo "|---|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  printf '| %d pages against %d | | | %.2f × | %.2f × |\n' "$large" "$small" \
    "$(echo "${peak[$large]} / ${peak[$small]}" | bc -l)" "$(echo "${self[$large]} / ${self[$small]}" | bc -l)"
}
bench_record table
