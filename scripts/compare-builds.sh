#!/usr/bin/env bash
# Runs a table of command lines (stills, turns, books, PDFs, clips, joins, errors) with the command
# of an older commit and with the one in the build tree, and compares what each did: the exit
# status, standard output and error, and every file it wrote, byte for byte. For a change meant to
# keep the command's behaviour as it was.
#
#   scripts/compare-builds.sh [COMMIT]   (default: the branch's merge base with main)
#
# The older commit is exported and built once under $LEAFWRIGHT_OLD_DIR (default
# /tmp/leafwright-old-<commit>); set LEAFWRIGHT_OLD_COMMAND to use a command built elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
commit=$(git rev-parse "${1:-$(git merge-base HEAD main)}")
build=${LEAFWRIGHT_BUILD:-build}
new="$root/$build/cli/leafwright"
[[ -x $new ]] || new="$root/$build/cli/command/leafwright"

if [[ -n ${LEAFWRIGHT_OLD_COMMAND:-} ]]; then
  old=$LEAFWRIGHT_OLD_COMMAND
else
  olddir=${LEAFWRIGHT_OLD_DIR:-/tmp/leafwright-old-${commit:0:12}}
  if [[ ! -x $olddir/build/cli/leafwright ]]; then
    rm -rf "$olddir"
    mkdir -p "$olddir/src"
    git archive "$commit" | tar -x -C "$olddir/src"
    cmake -S "$olddir/src" -B "$olddir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAFWRIGHT_TESTS=OFF \
      -DLEAFWRIGHT_BENCH=OFF -DLEAFWRIGHT_FREI0R=OFF >/dev/null
    cmake --build "$olddir/build" -j 6 --target leafwright >/dev/null
  fi
  old=$olddir/build/cli/leafwright
fi
[[ -x $new ]] || { echo "no command in $build: build it first" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
inputs=$scratch/inputs
mkdir -p "$inputs"
# Inputs both commands read: clips with and without sound, stills, a PDF of two pages.
(
  cd "$inputs"
  q=(-hide_banner -loglevel error -y)
  ffmpeg "${q[@]}" -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
    -c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p -c:a aac -shortest a.mp4
  ffmpeg "${q[@]}" -f lavfi -i mandelbrot=size=160x120:rate=25 -t 2 -c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p b.mp4
  ffmpeg "${q[@]}" -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p c.mkv
  ffmpeg "${q[@]}" -f lavfi -i sine=frequency=220:duration=3 tone.wav
  "$new" render -q --downsample 4 -o one.png
  "$new" render -q --downsample 4 --fold-position 30%,30% -o two.png
  ffmpeg "${q[@]}" -f lavfi -i color=c=red:size=120x90 -frames:v 1 red.png
  img2pdf --pagesize 144x108 -o doc.pdf one.png red.png
  mkdir -p pages && cp one.png pages/01.png && cp red.png pages/02.png && cp two.png pages/10.png
)

# One command line a row: the arguments as the shell splits them. Outputs go to out/.
table=(
  "--version"
  "--help"
  "info"
  "info --json"
  "render --help"
  "render -q -o out/default.png"
  "render -q --downsample 2 --fold-position 35%,30% --under #39424e -o out/deep.png"
  "render -q --depth 16 --downsample 3 -o out/deep16.tif"
  "render -q --depth float --downsample 4 -o out/float.exr"
  "render -q --controls classic-ui --fold-radius 35 --downsample 3 -o out/classic.jpg"
  "render -q --report out/report.json --downsample 4 -o out/r.png"
  "render -v --downsample 4 -o out/verbose.png"
  "render -q inputs/two.png -o out/on-file.png"
  "turn -q page: #39424e --frames 1-4 --downsample 4 -o out/t-##.png"
  "turn -q inputs/one.png inputs/red.png --frames 1-6 -o out/t.mp4"
  "turn -q inputs/one.png inputs/red.png --frames 1-6 --downsample 2 -o out/odd.mp4"
  "turn -q inputs/one.png inputs/red.png --frames 1-5 --key fold-radius@1=20 --key fold-radius@5=80 -o out/keyed-##.png"
  "turn -q inputs/one.png inputs/two.png -o out/t.gif --frames 1-4"
  "turn -q inputs/one.png inputs/red.png --frames 1-4 -o out/t.webm"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 1 -o out/join.mp4"
  "turn -v inputs/a.mp4 inputs/b.mp4 --duration 12f --offset 20f -o out/join-v.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 1 --no-copy -o out/nocopy.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 10f --audio inputs/tone.wav --audio-mix -o out/mix.mp4"
  "turn -q inputs/c.mkv inputs/b.mp4 --duration 10f -o out/mkv.mkv"
  "turn -v inputs/a.mp4 inputs/b.mp4 --duration 10f --render back -o out/back.mp4"
  "turn -q inputs/a.mp4 #ffffff --duration 10f -o out/to-colour-##.png"
  "turn -q inputs/one.png inputs/red.png inputs/two.png --hold 3f --duration 4f -o out/book.mp4"
  "turn -q inputs/pages --hold 2f --duration 3f --corner alternate -o out/folder-##.png"
  "turn -q inputs/doc.pdf inputs/one.png --hold 2f --duration 3f --dpi 72 -o out/pdf.mp4"
  "turn -q inputs/doc.pdf[1-2] inputs/two.png --hold 2f --duration 3f --reverse --size 100x80 -o out/pdf-rev-##.png"
  "turn -q inputs/doc.pdf[2-1] inputs/one.png -o out/x.mp4"
  "turn -q inputs/pages inputs/a.mp4 --hold 2f --duration 4f -o out/mixed-book.mp4"
  "render -q -o out/bad.xyz"
  "render -q --fold-radius 2 -o out/x.png"
  "render -q --paper-color nonsense -o out/x.png"
  "render -q --downsample 0 -o out/x.png"
  "render -q inputs/missing.png -o out/x.png"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 5 -o out/x.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --frames 1-3 --duration 1 -o out/x.mp4"
  "turn -q inputs/one.png -o out/x.mp4 --codec libvpx-vp9"
  "turn -q inputs/one.png inputs/red.png --crf 99 -o out/x.mp4"
  "turn -q inputs/doc.pdf[0] inputs/one.png -o out/x.mp4"
  "turn -q inputs/one.png inputs/red.png --frames 1-2 --no-clobber -o inputs/one.png"
  "turn -q inputs/one.png inputs/red.png --frames 1-4 --max-memory 500K -o out/x.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 10f --max-memory 1000K -o out/x.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 10f --depth 16 --max-memory 2M -o out/x.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 10f --depth 16 -o out/join16.mp4"
  "turn -q inputs/a.mp4 inputs/b.mp4 --duration 10f --audio inputs/missing.wav -o out/x.mp4"
  "render --no-such-flag"
  "frobnicate"
)

# What a file holds beside the time it was written or a random identifier, where the format keeps
# one: a TIFF's or an OpenEXR's or a Matroska file's streams and decoded frames (their headers hold
# the time written, a Matroska segment a random UID), a report without the effect's user data (which
# holds its pointers). Each such file is replaced by that.
normalise() {
  local f
  while IFS= read -r -d '' f; do
    case $f in
      *.tif | *.exr | *.mkv | *.webm)
        { ffprobe -v error -show_entries stream=codec_name,pix_fmt,width,height,nb_frames -of compact "$f" &&
          ffmpeg -v error -i "$f" -map 0 -f framemd5 -; } >"$f.decoded" 2>&1 || true ;;
      *.json) grep -v '"userData"' "$f" >"$f.kept" || true ;;
      *) continue ;;
    esac
    rm "$f"
  done < <(find "$1/out" -type f -print0)
}

# Runs the table with one command in $scratch/run (the same folder for both, so that messages naming
# absolute paths agree), then keeps what it did under $scratch/$1.
run_table() {
  local name=$1 command=$2 i=0
  mkdir -p "$scratch/$name"
  for row in "${table[@]}"; do
    rm -rf "$scratch/run"
    mkdir -p "$scratch/run/out"
    cp -a "$inputs" "$scratch/run/inputs"
    read -r -a args <<<"$row"
    (cd "$scratch/run" && "$command" "${args[@]}" >stdout 2>stderr </dev/null; echo $? >status) || true
    # The command's own name differs between the builds; what follows it must not.
    sed -i "s|$command|leafwright|g; s|$(dirname "$command")|BUILD|g" "$scratch/run/stdout" "$scratch/run/stderr"
    normalise "$scratch/run"
    mv "$scratch/run" "$scratch/$name/$i"
    i=$((i + 1))
  done
}

run_table old "$old"
run_table new "$new"

differ=0
i=0
for row in "${table[@]}"; do
  if diff -r "$scratch/old/$i" "$scratch/new/$i" >"$scratch/diff" 2>&1; then
    files=$(cd "$scratch/new/$i" && find out inputs -type f | wc -l)
    printf 'same  exit %-3s %3d files  %s\n' "$(cat "$scratch/new/$i/status")" "$files" "$row"
  else
    differ=$((differ + 1))
    printf 'DIFF  %s\n' "$row"
    sed 's/^/      /' "$scratch/diff" | head -20
  fi
  i=$((i + 1))
done
echo "${#table[@]} command lines, $differ differ (old: $commit)"
[[ $differ == 0 ]]
