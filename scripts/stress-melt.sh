#!/usr/bin/env bash
# The frei0r host tests (every test that drives melt, ffmpeg or GStreamer) under stress: three
# ctest runs of them at once, each four tests at a time, on four CPUs that four more busy loops keep
# full; ROUNDS rounds (default 1), every run of every round must pass. This is where MLT 7.12's
# avformat consumer loses its start-up race (see scripts/melt-run.sh), so it shows that every melt
# run survives it. Uses the build in build/ (or $LEAFWRIGHT_BUILD).
#   LEAFWRIGHT_STRESS_CPUS  the CPUs to stay on (default: the first four this process may use)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LEAFWRIGHT_BUILD:-build}
rounds=${1:-1}
# The first four CPUs of those allowed, e.g. "0-14" or "2,5-9" gives 2,5,6,7.
firstFour() {
  local range from to cpu picked=()
  IFS=, read -ra ranges <<<"$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)"
  for range in "${ranges[@]}"; do
    from=${range%-*} to=${range#*-}
    for ((cpu = from; cpu <= to && ${#picked[@]} < 4; cpu++)); do picked+=("$cpu"); done
  done
  local IFS=,
  echo "${picked[*]}"
}
cpus=${LEAFWRIGHT_STRESS_CPUS:-$(firstFour)}
# The install check shares one prefix between runs, and drives no renderer: left out.
tests='^(HostTest|EditorHostTest|MeltRenderTest)\.'
skip='InstallsSelfContainedPlugins'

busy=()
logs=$(mktemp -d)
stopBusy() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  busy=()
}
trap 'stopBusy; rm -rf "$logs"' EXIT
# What melt-run says when it starts melt again, from every test of a round.
export LEAFWRIGHT_MELT_NOTES="$logs/notes"
notes=$LEAFWRIGHT_MELT_NOTES
: >"$notes"

failed=0
for ((round = 1; round <= rounds; round++)); do
  for _ in 1 2 3 4; do
    taskset -c "$cpus" bash -c 'while :; do :; done' &
    busy+=($!)
  done
  runs=()
  for run in 1 2 3; do
    taskset -c "$cpus" ctest --test-dir "$build" -R "$tests" -E "$skip" -j 4 --output-on-failure \
      >"$logs/round$round-run$run.log" 2>&1 &
    runs+=($!)
  done
  status=()
  for p in "${runs[@]}"; do
    s=0
    wait "$p" || s=$?
    status+=("$s")
  done
  stopBusy
  races=$(grep -c '(try [0-9]* of' "$notes" || true)
  echo "stress-melt: round $round of $rounds: ctest exit statuses ${status[*]}; melt started again $races times"
  : >"$notes"
  for run in 1 2 3; do
    if [ "${status[run - 1]}" != 0 ]; then
      failed=1
      echo "stress-melt: round $round, run $run failed:" >&2
      grep -E 'Failed|\*\*\*' "$logs/round$round-run$run.log" >&2 || true
      cp "$logs/round$round-run$run.log" "$build/stress-melt-round$round-run$run.log"
      echo "stress-melt: its whole log is in $build/stress-melt-round$round-run$run.log" >&2
    fi
  done
done
exit "$failed"
