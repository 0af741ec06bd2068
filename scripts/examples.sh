#!/usr/bin/env bash
# Renders the README's example pictures from the command's embedded page into docs/examples/
# (or the folder given as the first argument), after setting up and building what is missing.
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

ls -l "$out"
