#!/usr/bin/env bash
# Submits one leafwright run to Slurm as N chunks: an array job, one task a chunk, and the join as
# a job that starts once every task has ended well (afterok), so that a chunk that fails leaves
# the join unrun. The chunks' command lines come from `leafwright plan`; sbatch's own SBATCH_*
# variables (SBATCH_PARTITION, ...) reach both jobs.
#   scripts/slurm-render.sh [-n CHUNKS] [-c CPUS_PER_CHUNK] -- turn book.pdf -o book.mp4 ...
# The jobs run in the folder it is started in, which every node must see, as the run's files. The
# chunks' lines travel in the array job's own script: nothing of the script's is left there. Prints
# the array's job id and the join's (none for image files).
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
# Each chunk renders on the CPUs its task holds, unless the command line says how many itself.
threads=" --threads $cpus"
for word in "$@"; do
  case $word in --threads | --threads=*) threads= ;; esac
done
plan=$(mktemp "${TMPDIR:-/tmp}/leafwright-plan.XXXXXX")
tasks=$(mktemp "${TMPDIR:-/tmp}/leafwright-tasks.XXXXXX")
trap 'rm -f "$plan" "$tasks"' EXIT
"$lw" plan --chunks "$chunks" "$@" > "$plan"
# The plan's first CHUNKS lines are the chunks, task K running line K; a movie's plan has one more,
# the join (image files are the run's own frames: nothing to join). sbatch keeps a copy of the
# tasks' script.
{
  echo '#!/bin/sh'
  echo 'case $SLURM_ARRAY_TASK_ID in'
  head -n "$chunks" "$plan" | awk -v threads="$threads" '{ print NR ") " $0 threads " ;;" }'
  echo '*) echo "no chunk $SLURM_ARRAY_TASK_ID in this run" >&2; exit 2 ;;'
  echo 'esac'
} > "$tasks"
array=$(sbatch --parsable --job-name=leafwright-chunk --array=1-"$chunks" --cpus-per-task="$cpus" "$tasks")
array=${array%%;*}
if [ "$(wc -l < "$plan")" -gt "$chunks" ]; then
  joined=$(sbatch --parsable --job-name=leafwright-join --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
    --wrap "$(tail -n 1 "$plan")")
  echo "$array ${joined%%;*}"
else
  echo "$array"
fi
