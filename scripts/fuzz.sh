#!/usr/bin/env bash
# Builds the entry-point fuzzer with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz and runs it on the committed corpus for a number of seconds.
#   scripts/fuzz.sh [SECONDS] [WORKERS]     default 60 seconds, up to 8 workers (one per core)
# Inputs that reach new code are kept in build-fuzz/corpus; a crashing, leaking or hanging input is
# written to build-fuzz/findings/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
cores="$(nproc)"
workers="${2:-$((cores < 8 ? cores : 8))}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLEAFWRIGHT_SANITIZE=address -DLEAFWRIGHT_FUZZ=ON \
  -DLEAFWRIGHT_TESTS=OFF -DLEAFWRIGHT_CLI=OFF -DLEAFWRIGHT_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$cores" --target lw_entry_fuzzer

mkdir -p build-fuzz/corpus build-fuzz/findings
echo "fuzz: ${seconds} s on ${workers} worker(s), seeds from fuzz/corpus"
status=0
build-fuzz/fuzz/lw_entry_fuzzer -fork="$workers" -max_total_time="$seconds" -max_len=512 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ \
  build-fuzz/corpus fuzz/corpus >build-fuzz/fuzz.log 2>&1 || status=$?
tail -n 12 build-fuzz/fuzz.log
if [ "$status" -ne 0 ]; then
  echo "fuzz: failed (log: build-fuzz/fuzz.log); the input is in build-fuzz/findings/"
  echo "fuzz: replay it with build-fuzz/fuzz/lw_entry_fuzzer FILE"
  exit "$status"
fi
echo "fuzz: no finding in ${seconds} s"
echo "fuzz: for a longer session, e.g. an hour on every core: scripts/fuzz.sh 3600 $cores"
