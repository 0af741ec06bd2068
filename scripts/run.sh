#!/usr/bin/env bash
# Sets up, builds, and runs the main job: page turns rendered from the embedded default page into
# out/examples/ (the README's example pictures and the MP4 clip, made afresh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/examples.sh out/examples
