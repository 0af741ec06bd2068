#!/usr/bin/env bash
# The OBS transition's cost on OBS's graphics thread, in OBS itself: the build installed into a
# scratch prefix and copied to a scratch home's plug-in folder, OBS in studio mode on its own Xvfb
# with a profile at each size and two scenes (an image each), the page turn at 3 s started a few
# times by its hotkey; the module's own log line after each turn gives the figures. The first turn
# pays for the first frames' allocations and is shown apart. The table is also written into
# docs/benchmarks.md (scripts/lib/bench-record.sh; LEAFWRIGHT_BENCH_WRITE=0 only prints it).
#   bash scripts/bench-obs.sh [WIDTHxHEIGHT ...]     (default: 1920x1080 1280x720)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LEAFWRIGHT_BUILD:-build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 1280x720)
turns=4
for tool in obs Xvfb xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "bench-obs: needs $tool" >&2; exit 1; }
done
. scripts/lib/bench-record.sh
bench_record_begin bench-obs "$@"
work=$(mktemp -d)
xvfb=
obs=
cleanup() {
  [ -z "$obs" ] || kill "$obs" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
module=$(find "$work/prefix/lib" -path '*/obs-plugins/leafwright.so' | head -n 1)
[ -n "$module" ] || { echo "bench-obs: the build installs no OBS module" >&2; exit 1; }
config=$work/home/.config/obs-studio
mkdir -p "$config/plugins/leafwright/bin/64bit" "$config/basic/profiles/Bench" "$config/basic/scenes"
cp "$module" "$config/plugins/leafwright/bin/64bit/"
cp -r "$work/prefix/share/obs/obs-plugins/leafwright" "$config/plugins/leafwright/data"
# Past the first run's wizard and the websocket's first start; F9 is studio mode's Transition.
cat >"$config/global.ini" <<EOF
[General]
Pre19Defaults=false
Pre21Defaults=false
Pre23Defaults=false
Pre24.1Defaults=false
FirstRun=true

[Basic]
Profile=Bench
ProfileDir=Bench
SceneCollection=Bench
SceneCollectionFile=Bench

[OBSWebSocket]
FirstLoad=false
ServerEnabled=false
EOF

scene() { # name, image source
  printf '{"id":"scene","versioned_id":"scene","name":"%s","settings":{"id_counter":1,"custom_size":false,"items":[{"name":"%s","id":1,"visible":true,"locked":false,"rot":0.0,"pos":{"x":0.0,"y":0.0},"scale":{"x":1.0,"y":1.0},"align":5,"bounds_type":0,"bounds_align":0,"bounds":{"x":0.0,"y":0.0}}]}}' "$1" "$2"
}
image() { # name, file
  printf '{"id":"image_source","versioned_id":"image_source","name":"%s","settings":{"file":"%s"}}' "$1" "$2"
}

: >"$work/rows"
for size in "${sizes[@]}"; do
  width=${size%x*}
  height=${size#*x}
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$size" -frames:v 1 "$work/a.png"
  ffmpeg -v error -y -f lavfi -i "mandelbrot=s=$size" -frames:v 1 "$work/b.png"
  printf '[General]\nName=Bench\n\n[Video]\nBaseCX=%s\nBaseCY=%s\nOutputCX=%s\nOutputCY=%s\nFPSCommon=30\n\n[Hotkeys]\nOBSBasic.Transition={"bindings":[{"key":"OBS_KEY_F9"}]}\n' \
    "$width" "$height" "$width" "$height" >"$config/basic/profiles/Bench/basic.ini"
  cat >"$config/basic/scenes/Bench.json" <<EOF
{"name":"Bench","current_scene":"B","current_program_scene":"A","current_transition":"Page Turn (Leafwright)",
 "transition_duration":3000,"scene_order":[{"name":"A"},{"name":"B"}],
 "sources":[$(image img-a "$work/a.png"),$(image img-b "$work/b.png"),$(scene A img-a),$(scene B img-b)],
 "transitions":[{"id":"leafwright_page_turn","name":"Page Turn (Leafwright)","settings":{}}]}
EOF
  # The first free display, as Xvfb finds it.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  display=$(head -n 1 "$work/display")
  DISPLAY=":$display" HOME="$work/home" obs --studio-mode >"$work/obs-$size.log" 2>&1 &
  obs=$!
  for _ in $(seq 60); do
    grep -qs 'Switched to scene' "$work/obs-$size.log" && break
    sleep 0.5
  done
  sleep 2
  for _ in $(seq "$turns"); do
    DISPLAY=":$display" xdotool key F9
    sleep 4
  done
  kill "$obs"; wait "$obs" 2>/dev/null || true; obs=
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true; xvfb=
  grep -o 'page turn: [0-9]* frames of [0-9x]*, [0-9.]* ms a frame on average, [0-9.]* ms at most' "$work/obs-$size.log" \
    | sed 's/page turn: \([0-9]*\) frames of [0-9x]*, \([0-9.]*\) ms a frame on average, \([0-9.]*\) ms at most/\1 \2 \3/' \
    | awk -v size="$size" -v want="$turns" '
        NR == 1 { first = $1 " frames, " $2 " ms, " $3 " ms" }
        NR > 1 { frames += $1; sum += $1 * $2; if ($3 > most) most = $3; n++ }
        END {
          if (NR < want) { printf "| %s | only %d of %d turns logged | |\n", size, NR, want; exit }
          printf "| %s | %s | %d frames, %.1f ms, %.1f ms |\n", size, first, frames, sum / frames, most
        }' >>"$work/rows"
  echo "bench-obs: $size done" >&2
done
table() {
  echo "OBS $(obs --version 2>/dev/null | tail -n 1 | sed 's/.* - //'), $turns turns of 3 s at each size."
  echo
  echo "| canvas | first turn: frames, ms a frame on average, at most | later turns: frames, ms a frame on average, at most |"
  echo "|---|---|---|"
  cat "$work/rows"
}
bench_record table
