# Puts a benchmark script's result table into its own block of docs/benchmarks.md, so that the page
# shows what the script printed, with when, where and under what load, and nothing copied by hand.
# A block is the lines between two marker lines of its own, named after the script:
#   <!-- begin: bench-farm -->
#   <!-- end: bench-farm -->
# Only those lines are replaced; the prose around them is the page's own.
# Sourced by scripts/bench*.sh:
#   . scripts/lib/bench-record.sh
#   bench_record_begin bench-farm "$@"   # at the start: refuses a page without the block; load before
#   bench_record print_table ARG...      # at the end: prints the block and writes it into the page
#   LEAFWRIGHT_BENCH_WRITE=0   print the block without writing the page
#   LEAFWRIGHT_BENCH_PAGE      the page (default docs/benchmarks.md in the source tree)

# Absolute, since some scripts work in a folder of their own.
bench_record_page=$(realpath -m "${LEAFWRIGHT_BENCH_PAGE:-$(dirname "${BASH_SOURCE[0]}")/../../docs/benchmarks.md}")

# The line numbers of NAME's begin and end markers in PAGE, "BEGIN END"; fails unless each marker
# is there once, the begin before the end.
bench_record_find() { # PAGE NAME
  local begins ends
  [[ -f $1 ]] || { echo "bench-record: there is no page $1" >&2; return 1; }
  # grep finds nothing with status 1, which a caller's pipefail would take for a failure.
  begins=$({ grep -nxF -- "<!-- begin: $2 -->" "$1" || true; } | cut -d: -f1 | tr '\n' ' ')
  ends=$({ grep -nxF -- "<!-- end: $2 -->" "$1" || true; } | cut -d: -f1 | tr '\n' ' ')
  if ! [[ $begins =~ ^[0-9]+\ $ && $ends =~ ^[0-9]+\ $ ]] || ((${begins% } > ${ends% })); then
    echo "bench-record: $1 needs the lines '<!-- begin: $2 -->' and '<!-- end: $2 -->'," \
      "once each and in that order, around $2's figures; the page is left as it is" >&2
    return 1
  fi
  echo "${begins% } ${ends% }"
}

bench_record_machine() {
  local model
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
  [[ -n $model ]] || model=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
  echo "$(nproc --all) cores (${model:-CPU model unknown})"
}

bench_record_load() { cut -d' ' -f1-3 /proc/loadavg | sed 's| | / |g'; }

# NAME: the block's name, the script's own; the rest: the script's arguments, shown in the block.
bench_record_begin() { # NAME [ARG...]
  bench_record_name=$1
  shift
  bench_record_command="scripts/$bench_record_name.sh${*:+ $*}"
  bench_record_before=$(bench_record_load)
  [[ ${LEAFWRIGHT_BENCH_WRITE:-1} == 0 ]] || bench_record_find "$bench_record_page" "$bench_record_name" >/dev/null
}

# The table COMMAND prints (it reads this function's standard input), with a line of when, where
# and what load before it: printed, and put between the block's markers through a file beside the
# page renamed over it, so that the page is either as it was or whole. The command runs here rather
# than in a pipe to here, so that a table that could not be made never reaches the page.
bench_record() { # COMMAND [ARG...]
  local block lines tmp
  [[ -n ${bench_record_name:-} ]] || { echo "bench-record: bench_record_begin was not called" >&2; return 1; }
  block=$(printf '_Written by `%s` on %s; %s; load average %s before, %s after._\n\n' \
    "$bench_record_command" "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(bench_record_machine)" \
    "$bench_record_before" "$(bench_record_load)" && "$@" && echo x) || {
    echo "bench-record: $1 could not make $bench_record_name's table; the page is left as it is" >&2
    return 1
  }
  block=${block%x}
  [[ $block == *$'\n' ]] || block+=$'\n'
  printf '%s' "$block"
  [[ ${LEAFWRIGHT_BENCH_WRITE:-1} == 0 ]] && return 0
  lines=$(bench_record_find "$bench_record_page" "$bench_record_name") || return 1
  tmp=$(mktemp "$(dirname "$bench_record_page")/.$(basename "$bench_record_page").XXXXXX") || return 1
  if { head -n "${lines% *}" "$bench_record_page" && printf '%s' "$block" &&
    tail -n "+${lines#* }" "$bench_record_page"; } >"$tmp" &&
    chmod --reference="$bench_record_page" "$tmp" && mv -f "$tmp" "$bench_record_page"; then
    echo "bench-record: wrote $bench_record_name's block in $bench_record_page" >&2
  else
    rm -f "$tmp"
    echo "bench-record: could not write $bench_record_page; it is left as it is" >&2
    return 1
  fi
}
