#!/usr/bin/env bash
# Runs COMMAND inside a one-node Slurm cluster of its own on the loopback address, and ends the
# cluster after it, whatever way it ends:
#   tests/cli/slurm-cluster.sh COMMAND [ARGS...]
# The cluster lives in a scratch folder (its own munge key and socket, slurm.conf, state, spool,
# logs and pid files) and listens on ports free when it starts, so that several can run at once.
# COMMAND sees SLURM_CONF (sbatch, squeue, scontrol, ... find the cluster by it) and
# LEAFWRIGHT_SLURM_DIR (the scratch folder, removed afterwards). The exit status is COMMAND's; 77
# (a skip for ctest) with the reason on standard error when Slurm cannot start here: a program
# missing, not root (slurmd starts the jobs as their users), or a daemon that will not come up.
set -uo pipefail

skip() {
  echo "slurm-cluster: SKIPPED: $*" >&2
  exit 77
}

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
# The daemons live in sbin, which a user's PATH may lack; a PATH without them finds none.
for program in munged slurmctld slurmd sbatch sinfo squeue scontrol scancel; do
  command -v "$program" >/dev/null || skip "$program is not on PATH (apt-get install slurm-wlm munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root to start jobs, and this is $(id -un)"

dir=$(mktemp -d "${TMPDIR:-/tmp}/lw-slurm.XXXXXX")
mkdir -p "$dir"/{key,munge,state,spool,log}
# munged keeps its key from everyone else; its socket's folder is open to every client.
chmod 700 "$dir/key"
chmod 755 "$dir" "$dir/munge"
pids=() command_pid=

# Every way out: jobs cancelled and waited for (their steps are not the daemons' children), then
# the daemons ended by their pids, the last one first, then the folder removed.
cleanup() {
  local status=$? pid i
  trap - EXIT INT TERM HUP
  if [ -n "$command_pid" ]; then
    kill -TERM "$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  if [ ${#pids[@]} -ge 2 ]; then
    scancel --full --quiet --user="$(id -un)" 2>/dev/null
    for ((i = 0; i < 100; ++i)); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill -TERM "${pids[$i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 50; ++i)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A daemon in the foreground, our child, which a signal ends should this script die unwound; what
# it prints goes to LOG (the daemons copy their logs there in the foreground).
start() {
  local log=$1
  shift
  if command -v setpriv >/dev/null; then
    setpriv --pdeathsig TERM -- "$@" >"$log" 2>&1 &
  else
    "$@" >"$log" 2>&1 &
  fi
  pids+=($!)
}

# Whether a daemon still runs, its log's last lines when it does not.
alive() {
  kill -0 "$1" 2>/dev/null || skip "$2 ended at start-up: $(tail -n 5 "$3" 2>/dev/null | tr '\n' ' ')"
}

# A port nothing listens on, below the ephemeral range so that no outgoing connection takes it.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

head -c 1024 /dev/urandom > "$dir/key/munge.key"
chmod 400 "$dir/key/munge.key"
start "$dir/log/munged.out" munged --foreground --force --socket="$dir/munge/socket" --key-file="$dir/key/munge.key" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/seed"
for ((i = 0; i < 100; ++i)); do
  [ -S "$dir/munge/socket" ] && break
  alive "${pids[0]}" munged "$dir/log/munged.log"
  sleep 0.1
done
[ -S "$dir/munge/socket" ] || skip "munged made no socket in 10 s: $(tail -n 5 "$dir/log/munged.log" | tr '\n' ' ')"

# The node as slurmd sees this machine, under the name the daemons are told to use.
node=$(slurmd -C | head -n 1)
cpus=$(sed -n 's/.*CPUs=\([0-9]*\).*/\1/p' <<<"$node")
memory=$(sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p' <<<"$node")
[ -n "$cpus" ] && [ -n "$memory" ] || skip "slurmd -C said nothing of this machine: $node"
user=$(id -un)
export SLURM_CONF=$dir/slurm.conf LEAFWRIGHT_SLURM_DIR=$dir

# The controller and the node on ports free a moment ago; should another program take one before
# they bind it, they start again on others. Generous waits: on a busy machine the node registers late.
up=
for attempt in 1 2 3; do
  ctld_port=$(free_port)
  slurmd_port=$(free_port)
  while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
  cat > "$dir/slurm.conf" <<EOF
ClusterName=leafwright
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=leafwright Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
  start "$dir/log/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
  start "$dir/log/slurmd.out" slurmd -D -N localhost -f "$SLURM_CONF"
  state= ended=
  for ((deadline = SECONDS + 120; SECONDS < deadline; )); do
    kill -0 "${pids[1]}" 2>/dev/null || ended=slurmctld
    kill -0 "${pids[2]}" 2>/dev/null || ended=slurmd
    [ -z "$ended" ] || break
    state=$(sinfo -h -n localhost -o %T 2>/dev/null)
    [ "$state" = idle ] && { up=1; break; }
    sleep 0.2
  done
  [ -n "$up" ] && break
  [ -n "$ended" ] || skip "the node is '${state:-unknown}', not idle, after 120 s: $(tail -n 5 "$dir/log/slurmd.log" | tr '\n' ' ')"
  grep -qs "Address already in use" "$dir/log/$ended.log" "$dir/log/$ended.out" ||
    skip "$ended ended at start-up: $(tail -n 5 "$dir/log/$ended.log" 2>/dev/null | tr '\n' ' ')"
  kill -TERM "${pids[1]}" "${pids[2]}" 2>/dev/null
  wait "${pids[1]}" "${pids[2]}" 2>/dev/null
  pids=("${pids[0]}")
  rm -rf "$dir"/{state,spool}/* "$dir"/log/slurm*
done
[ -n "$up" ] || skip "slurmctld and slurmd found no free ports in three tries"

# In the background, so that a signal to this script is taken at once (bash takes it only after a
# command in the foreground ends), with this script's standard input.
"$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
exit "$status"
