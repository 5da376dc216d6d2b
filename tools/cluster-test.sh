#!/bin/sh
# make cluster-test: a real Slurm cluster of one node on this machine.
# Starts munged, slurmctld and slurmd directly (no systemd), with their
# configuration, state and logs under build/cluster/, runs
# tools/cluster-test.R (wbgt() on 10^5 rows under future.batchtools'
# Slurm backend with the package's template, compared with the sequential
# call), and stops every daemon it started by its process id, whether the
# test passed or not. Reports the wall time of each Slurm job and the time
# the daemons took to start and to stop.
#
# tools/cluster-test.sh [LIB]: LIB is a library where the package is already
# installed (make test passes its own); without it the package is installed
# into build/cluster/lib. The ports can be changed with TARNU_SLURMCTLD_PORT
# and TARNU_SLURMD_PORT.
set -u
cd "$(dirname "$0")/.."
tools/deps.sh cluster || exit 1

root=$(pwd)/build/cluster
ctld_port=${TARNU_SLURMCTLD_PORT:-16817}
slurmd_port=${TARNU_SLURMD_PORT:-16818}
conf="$root/etc/slurm.conf"
node=tarnu1
user=$(id -un)
export USER="$user"
now() { date +%s.%N; }
clock() { date -u +%H:%M:%S; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
# every process of Slurm and munge on this machine, zombies included
running() {
  found=$(for name in munged slurmctld slurmd slurmstepd; do pgrep -a -x "$name"; done)
  echo "${found:-(none)}"
}

# processes of this cluster's jobs: they carry its SLURM_CONF and a job id
job_processes() {
  grep -lzx "SLURM_CONF=$conf" /proc/[0-9]*/environ 2>/dev/null |
    xargs -r grep -lz '^SLURM_JOB_ID=' 2>/dev/null | cut -d/ -f3
}

pids=""
rpid=""
stop_daemons() {
  [ -z "$rpid" ] || { kill "$rpid" 2>/dev/null; wait "$rpid" 2>/dev/null; rpid=""; }
  [ -n "$pids" ] || return 0
  # no job of this cluster may outlive it: cancel what is queued or running,
  # give the job processes 10 s to end, then kill those left by their ids
  scancel --user="$user" >/dev/null 2>&1
  i=0
  while [ -n "$(squeue -h -o %i 2>/dev/null)$(job_processes)" ] && [ $i -lt 50 ]; do
    sleep 0.2; i=$((i + 1))
  done
  jobs_left=$(job_processes)
  [ -z "$jobs_left" ] || { echo "   killing job processes" $jobs_left >&2; kill -9 $jobs_left; }
  t0=$(now)
  # the reverse of the start order: slurmd, slurmctld, munged
  for p in $pids; do
    kill "$p" 2>/dev/null
    i=0
    while kill -0 "$p" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    kill -0 "$p" 2>/dev/null && { echo "   process $p did not stop in 10 s; killing it" >&2; kill -9 "$p"; }
    wait "$p" 2>/dev/null
  done
  echo "   daemons stopped at $(clock) UTC in $(elapsed "$t0" "$(now)") s (process ids$pids)"
  left=""
  for p in $pids $(job_processes); do kill -0 "$p" 2>/dev/null && left="$left $p"; done
  pids=""
  # job steps that ended just before are reaped by init shortly after
  i=0
  while [ "$(running)" != "(none)" ] && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
  echo "   slurm and munge processes after the test: $(running)"
  if [ -n "$left" ]; then echo "cluster test: still running:$left" >&2; return 1; fi
}
trap 'stop_daemons' EXIT
trap 'exit 1' INT TERM HUP

echo "== Slurm cluster of one node"
start=$(now)
echo "   slurm and munge processes before the test: $(running)"
rm -rf "$root"
mkdir -p "$root/etc" "$root/state" "$root/spool" "$root/log" "$root/munge" "$root/work"
chmod 700 "$root/munge"

lib=${1:-}
if [ -z "$lib" ]; then
  lib="$root/lib"
  tools/install.sh "$lib" || exit 1
fi
lib=$(cd "$lib" && pwd)

cpus=$(nproc)
cat >"$conf" <<END
ClusterName=tarnu
SlurmctldHost=$(hostname)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$root/munge/munge.socket
StateSaveLocation=$root/state
SlurmdSpoolDir=$root/spool/%n
SlurmctldPidFile=$root/slurmctld.pid
SlurmdPidFile=$root/slurmd.pid
SlurmctldLogFile=$root/log/slurmctld.log
SlurmdLogFile=$root/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$root/log/jobs.txt
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdTimeout=30
NodeName=$node NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=2048 State=UNKNOWN
PartitionName=tarnu Nodes=$node Default=YES MaxTime=60 State=UP
END
export SLURM_CONF="$conf"

t0=$(now)
mungekey --create --keyfile="$root/munge/munge.key" || exit 1
munged --foreground --force --socket="$root/munge/munge.socket" \
  --key-file="$root/munge/munge.key" --pid-file="$root/munge/munged.pid" \
  --log-file="$root/log/munged.log" --seed-file="$root/munge/munged.seed" \
  >"$root/log/munged.out" 2>&1 &
pids=" $!$pids"
i=0
until [ -S "$root/munge/munge.socket" ] || [ $i -ge 50 ]; do sleep 0.1; i=$((i + 1)); done
slurmctld -D -f "$conf" >>"$root/log/slurmctld.out" 2>&1 &
pids=" $!$pids"
slurmd -D -f "$conf" -N "$node" >>"$root/log/slurmd.out" 2>&1 &
pids=" $!$pids"
i=0
state=""
while [ $i -lt 60 ]; do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null)
  [ "$state" = idle ] && break
  sleep 0.5; i=$((i + 1))
done
if [ "$state" != idle ]; then
  echo "cluster test: the node did not come up (state '${state:-none}'); logs in $root/log" >&2
  tail -n 20 "$root"/log/*.log >&2
  exit 1
fi
echo "   munged, slurmctld and slurmd started at $(clock) UTC in $(elapsed "$t0" "$(now)") s (process ids$pids); node $node idle with $cpus CPUs"

echo "== wbgt() under future.batchtools on Slurm"
# in the background, so that a signal to this script stops it at once
R_LIBS= Rscript --vanilla tools/cluster-test.R "$lib" "$root/work" &
rpid=$!
wait "$rpid"
rc=$?
rpid=""
if [ -s "$root/log/jobs.txt" ]; then
  # jobcomp/filetxt: one line per job, fields NAME=VALUE
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
         cmd = "date -d " f["StartTime"] " +%s; date -d " f["EndTime"] " +%s"
         cmd | getline s; cmd | getline e; close(cmd)
         printf "   job %s (%s): %s, %d s wall\n", f["JobId"], f["Name"], f["JobState"], e - s }' \
    "$root/log/jobs.txt"
  echo "   $(wc -l <"$root/log/jobs.txt") Slurm jobs"
else
  echo "cluster test: Slurm ran no job" >&2
  rc=1
fi
stop_daemons || rc=1
echo "   cluster test: $(elapsed "$start" "$(now)") s in all"
exit $rc
