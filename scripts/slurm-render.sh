#!/usr/bin/env bash
# Submits one leafwright run to Slurm as N chunks: an array job, one task a chunk, and the join as
# a job that starts once every task has ended well (afterok), so that a chunk that fails leaves
# the join unrun. The chunks' command lines come from `leafwright plan`; sbatch's own SBATCH_*
# variables (SBATCH_PARTITION, ...) reach both jobs.
#   scripts/slurm-render.sh [-n CHUNKS] [-c CPUS_PER_CHUNK] -- turn book.pdf -o book.mp4 ...
# Run it in a folder every node sees (the chunks' list is kept there). Prints the array's job id and
# the join's (none for image files).
# LEAFWRIGHT names the command (default: leafwright on PATH).
set -euo pipefail
chunks=4 cpus=3
while [ $# -gt 0 ]; do
  case $1 in
    -n) chunks=$2; shift 2 ;;
    -c) cpus=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [-n CHUNKS] [-c CPUS_PER_CHUNK] -- render|turn ..." >&2; exit 2 ;;
  esac
done
lw=${LEAFWRIGHT:-leafwright}
# A word in single quotes for the jobs' /bin/sh.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
# Each chunk renders on the CPUs its task holds, unless the command line says how many itself.
threads=" --threads $cpus"
for word in "$@"; do
  case $word in --threads | --threads=*) threads= ;; esac
done
plan=$(mktemp "${TMPDIR:-/tmp}/leafwright-plan.XXXXXX")
trap 'rm -f "$plan"' EXIT
"$lw" plan --chunks "$chunks" "$@" > "$plan"
# The plan's first CHUNKS lines are the chunks, one a task; a movie's plan has one more, the join
# (image files are the run's own frames: nothing to join).
lines=$PWD/.leafwright-slurm-$$.lines
head -n "$chunks" "$plan" | sed "s/\$/$threads/" > "$lines"
array=$(sbatch --parsable --job-name=leafwright-chunk --array=1-"$chunks" --cpus-per-task="$cpus" \
  --wrap "eval \"\$(sed -n \${SLURM_ARRAY_TASK_ID}p $(quote "$lines"))\"")
array=${array%%;*}
if [ "$(wc -l < "$plan")" -gt "$chunks" ]; then
  joined=$(sbatch --parsable --job-name=leafwright-join --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
    --wrap "$(tail -n 1 "$plan") && rm -f $(quote "$lines")")
  echo "$array ${joined%%;*}"
else
  echo "$array"
fi
