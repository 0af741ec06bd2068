#!/usr/bin/env bash
# Submits one leafwright run to Slurm as N chunks: an array job, one task a chunk, and the join as
# a job that starts once every task has ended well (afterok), so that a chunk that fails leaves
# the join unrun. The chunks' command lines come from `leafwright plan`; sbatch's own SBATCH_*
# variables (SBATCH_PARTITION, ...) reach both jobs.
#   scripts/slurm-render.sh [-n CHUNKS] [-c CPUS_PER_CHUNK] -- turn book.pdf -o book.mp4 ...
# Run it in a folder every node sees (the chunks' list is kept there). Prints the two job ids.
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
plan=$(mktemp "${TMPDIR:-/tmp}/leafwright-plan.XXXXXX")
trap 'rm -f "$plan"' EXIT
# The plan's last line is the join; the others are the chunks, one a task, each on its CPUs.
"$lw" plan --chunks "$chunks" "$@" > "$plan"
lines=$PWD/.leafwright-slurm-$$.lines
head -n -1 "$plan" | sed "s/\$/ --threads $cpus/" > "$lines"
join=$(tail -n 1 "$plan")
array=$(sbatch --parsable --job-name=leafwright-chunk --array=1-"$chunks" --cpus-per-task="$cpus" \
  --wrap "eval \"\$(sed -n \${SLURM_ARRAY_TASK_ID}p '$lines')\"")
joined=$(sbatch --parsable --job-name=leafwright-join --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
  --wrap "$join && rm -f '$lines'")
echo "$array $joined"
