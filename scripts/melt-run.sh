#!/usr/bin/env bash
# melt, bounded in time, and run again when MLT 7.12's avformat consumer stops before its first
# frame. Sourced, it gives a script the function melt_run; run as a program (as the tests do), it is
# melt_run with its own arguments. The arguments are melt's own.
#
# Why: consumer_start() in MLT's consumer_avformat.c creates the consumer's thread before it sets
# `running`. On a busy machine the thread can read `running` first, skip its frame loop and end; melt
# then exits 0 having written nothing, or waits for ever with only its main thread left, asleep. That is
# settled before any frame is asked for, so running melt again is safe. Only those two outcomes are
# run again (eight tries in all); any other ending is melt's own, with its standard error.
#
# The consumer's target (the `avformat:` after -consumer: a file, or a pattern such as f%04d.png)
# tells whether a frame was written; without one, melt is only bounded.
#   LEAFWRIGHT_MELT_TIMEOUT  seconds one try may take before its process group is killed (default 120)
#   LEAFWRIGHT_MELT_STALL    seconds with no frame and one thread using no CPU that mark a stopped
#                            consumer (default 5)
#   LEAFWRIGHT_MELT_NOTES    a file that every line melt-run prints is added to as well (stress-melt.sh)

melt_run() (
  set -u +e
  IFS= # a folder or pattern with spaces is globbed, never split
  # Eight tries: the race takes about one try in five while three test runs share four busy CPUs,
  # and three tries in all still lost to it in 2 of 30 such runs of the frei0r host tests.
  local timeout=${LEAFWRIGHT_MELT_TIMEOUT:-120} stall=${LEAFWRIGHT_MELT_STALL:-5} tries=8
  local target="" previous="" a
  for a in "$@"; do
    [ "$previous" = -consumer ] && [[ $a == avformat:* ]] && target=${a#avformat:}
    previous=$a
  done
  # Standard output is no file to look at.
  [[ $target == - || $target == pipe:* ]] && target=""
  # The frames' names as a glob in their folder: every %d or %0Nd of the pattern matches anything.
  local folder=. glob=$target
  [[ $target == */* ]] && folder=${target%/*} && glob=${target##*/}
  glob=$(sed -E 's/%[0-9]*d/*/g' <<<"$glob")

  local work self
  work=$(mktemp -d "${TMPDIR:-/tmp}/melt-run.XXXXXX") || return 1
  local pid="" sleeper=""
  # A signal to this run ends melt's whole group too, and the scratch folder goes. A child forked
  # below holds these traps until it has become its program, and one signalled before that runs
  # them too: only this process may do either. /proc tells them apart, as $BASHPID in such a child
  # can still be this process's.
  IFS=' ' read -r self _ </proc/self/stat
  trap '[ /proc/self -ef "/proc/$self" ] && { [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null; rm -rf "$work"; }' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP

  # True once a file of the target holds something and is new, or newer than the try's start (an
  # old one overwritten).
  local -A before=()
  written() {
    [ -n "$target" ] || return 1
    local f
    for f in "$folder"/$glob; do
      [ -s "$f" ] && { [ -z "${before[$f]+old}" ] || [ "$f" -nt "$work/start" ]; } && return 0
    done
    return 1
  }

  note() {
    echo "melt-run: $1" >&2
    [ -z "${LEAFWRIGHT_MELT_NOTES:-}" ] || echo "melt-run: $1" >>"$LEAFWRIGHT_MELT_NOTES"
  }
  # What the last try printed.
  said() {
    [ -f "$work/stdout" ] && cat "$work/stdout"
    cat "$work/stderr" >&2
  }

  # melt's CPU time so far into `cpu`, in clock ticks (user and system).
  cpuTicks() {
    local line fields
    cpu=0
    read -r line 2>/dev/null <"/proc/$pid/stat" || return 0
    IFS=' ' read -ra fields <<<"${line##*) }"
    cpu=$((fields[11] + fields[12]))
  }

  local try status lone lonecpu now began ended seen
  for ((try = 1; try <= tries; try++)); do
    : >"$work/start"
    before=()
    if [ -n "$target" ]; then
      for a in "$folder"/$glob; do [ -e "$a" ] && before[$a]=1; done
    fi
    set -m # melt in a process group of its own, so that a kill reaches everything it started
    if [ -n "$target" ]; then
      melt "$@" >"$work/stdout" 2>"$work/stderr" </dev/null &
    else
      melt "$@" 2>"$work/stderr" </dev/null &
    fi
    pid=$!
    set +m
    began=${EPOCHREALTIME/./} lone="" ended="" seen=""
    [ -n "$target" ] || seen=1
    while :; do
      sleep 0.5 &
      sleeper=$!
      local which=""
      wait -n -p which "$pid" "$sleeper"
      status=$?
      if [ "$which" = "$pid" ]; then
        # KILL, which no trap catches: the timer may still be a copy of this shell, not yet sleep.
        kill -KILL "$sleeper" 2>/dev/null
        wait "$sleeper" 2>/dev/null
        ended=exit
        break
      fi
      now=${EPOCHREALTIME/./}
      if ((now - began >= timeout * 1000000)); then
        ended=timeout
        break
      fi
      # Once a frame is out the consumer ran, whatever the threads do from there.
      if [ -z "$seen" ] && ! written; then
        local threads=(/proc/"$pid"/task/*)
        if ((${#threads[@]} == 1)); then
          # Left alone, melt's main thread only wakes every 40 ms to ask whether the consumer has
          # stopped; a melt still loading its project on one thread uses the CPU meanwhile.
          local cpu
          cpuTicks
          if [ -z "$lone" ] || ((cpu - lonecpu > 2)); then
            lone=$now lonecpu=$cpu
          elif ((now - lone >= stall * 1000000)); then
            ended=stalled
            break
          fi
        else
          lone=""
        fi
      else
        seen=1
      fi
    done
    if [ "$ended" != exit ]; then
      kill -KILL -- "-$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
    pid=""
    case $ended in
    exit)
      if [ "$status" != 0 ] || [ -z "$target" ] || written; then
        said
        return "$status"
      fi
      note "melt exited 0 with no frame written, as when MLT's avformat consumer stops before its first frame (try $try of $tries)"
      ;;
    stalled)
      note "melt wrote no frame and had one thread left, asleep, for ${stall} s, as when MLT's avformat consumer stops before its first frame; stopped it (try $try of $tries)"
      ;;
    timeout)
      said
      note "melt did not finish in ${timeout} s; stopped it"
      return 124
      ;;
    esac
  done
  said
  note "melt wrote no frame in $tries tries"
  return 1
)

# Run as a program rather than sourced.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  melt_run "$@"
fi
