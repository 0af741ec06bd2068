#!/usr/bin/env bash
# Renders the README's example pictures from the command's embedded page into docs/examples/
# (or the folder given as the first argument), after setting up and building what is missing;
# the frei0r pictures are rendered by melt and ffmpeg themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/examples}
build=${LEAFWRIGHT_BUILD:-build}
scripts/setup.sh
scripts/build.sh
lw="$build/cli/leafwright"
mkdir -p "$out"

# Half resolution keeps the pictures small; the dark ground shows where the page has turned away.
common=(--downsample 2 --under '#39424e' -q)

"$lw" render -o "$out/default.png" "${common[@]}"
"$lw" render -o "$out/deep-turn.png" --fold-position 35%,30% "${common[@]}"
"$lw" render -o "$out/paper-back.png" --fold-position 45%,40% --back-page none --paper-color '#E9DFC6' \
    --back-opacity 100 "${common[@]}"
"$lw" render -o "$out/classic-ui.png" --controls classic-ui --fold-position 55%,55% --fold-direction -30 \
    --fold-radius 35 "${common[@]}"
"$lw" render -o "$out/top-left.png" --controls top-left --fold-position 40%,45% --light-direction 150 \
    "${common[@]}"
"$lw" render -o "$out/back-only.png" --render back --fold-position 35%,30% --back-page none "${common[@]}"
"$lw" turn page: '#39424e' -o "$out/turn-##.png" --frames 1-6 --downsample 2 -q
# The same turn as a clip: 48 frames of H.264 at 25 fps.
"$lw" turn page: '#39424e' -o "$out/turn.mp4" --downsample 2 -q

# The frei0r plug-ins in their hosts: melt turns the embedded page over a second picture, and ffmpeg
# lays the curl filter over the slate ground.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$lw" turn page: -o "$work/page-#.png" --frames 1-2 --downsample 2 -q # frame 1 is the page itself
ffmpeg -v error -f lavfi -i mandelbrot=s=320x240 -frames:v 1 -pix_fmt rgb24 "$work/next.png"
cat >"$work/profile" <<'PROFILE'
description=320x240 25 fps
frame_rate_num=25
frame_rate_den=1
width=320
height=240
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=4
display_aspect_den=3
colorspace=709
PROFILE
export FREI0R_PATH="$PWD/$build/frei0r"
. scripts/melt-run.sh
# real_time=-1: left at its default, melt's consumer drops frames when the machine is busy.
meltStatus=0
melt_run -silent -profile "$work/profile" "$work/page-1.png" out=5 "$work/next.png" out=5 -mix 6 \
  -mixer frei0r.leafwright_turn progress="0=0;-1=1" -consumer avformat:"$work/melt-%02d.png" vcodec=png \
  real_time=-1 2>"$work/melt.log" || meltStatus=$?
for f in 1 2 3 4 5 6; do
  if [ "$meltStatus" != 0 ] || [ ! -f "$work/melt-0$f.png" ]; then
    echo "examples: melt (exit status $meltStatus) did not write frame $f of 6; it said:" >&2
    cat "$work/melt.log" >&2
    exit 1
  fi
done
for f in 1 2 3 4 5 6; do
  cp "$work/melt-0$f.png" "$out/frei0r-turn-$f.png"
done
ffmpeg -v error -y -f lavfi -i color=c=0x39424e:s=320x240 -i "$work/page-1.png" -filter_complex \
  "[1]format=rgba,frei0r=filter_name=leafwright_curl:filter_params=0.45|0.75|0.83|0.583333|0.5|0.15[t];[0][t]overlay=format=rgb" \
  -frames:v 1 "$out/frei0r-curl.png"

# A book: three pages in a PDF made by img2pdf (at 150 dpi, so that they render back at their size),
# each held a frame and turned over six, the corners alternating as a bound book's do; seven of its
# 15 frames side by side.
ffmpeg -v error -i "$work/page-1.png" -pix_fmt rgb24 "$work/page-a.png" # opaque: img2pdf keeps no alpha plainly
ffmpeg -v error -f lavfi -i smptebars=s=320x240 -frames:v 1 -pix_fmt rgb24 "$work/page-c.png"
img2pdf --imgsize 150dpi "$work/page-a.png" "$work/next.png" "$work/page-c.png" -o "$work/book.pdf"
"$lw" turn "$work/book.pdf" -o "$work/book-##.png" --hold 1f --duration 6f --corner alternate -q
ffmpeg -v error -y -start_number 1 -i "$work/book-%02d.png" -vf \
  "select='eq(n\,0)+eq(n\,3)+eq(n\,5)+eq(n\,7)+eq(n\,10)+eq(n\,12)+eq(n\,14)',scale=160:120,tile=7x1:padding=4:margin=4:color=0x39424e" \
  -frames:v 1 "$out/book-strip.png"

ls -l "$out"
