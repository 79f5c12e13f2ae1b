#!/usr/bin/env bash
# A poster through a real one-node Slurm cluster that this test starts in a scratch folder: munged,
# slurmctld and slurmd on this machine with a configuration written here. The recipe in scripts/
# submits the bands as a job array and the join as a job that waits for them (afterok); the joined
# picture must hold exactly the pixels of the single render. Every daemon is stopped by its pid.
# Needs root (the daemons run as root with no systemd); run by anyone else, it says so and is
# reported as skipped (status 77).
# Usage: run_poster_slurm.sh path-to-fraktal source-folder
set -euo pipefail
program=$(realpath "${1:?usage: run_poster_slurm.sh path-to-fraktal source-folder}")
source_dir=$(realpath "${2:?usage: run_poster_slurm.sh path-to-fraktal source-folder}")
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the one-node Slurm cluster needs root (its daemons run as root)" >&2
    exit 77
fi
for tool in munged slurmctld slurmd sbatch squeue sinfo vips; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/test.sh installs it)"
done

s=$(mktemp -d)
chmod 711 "$s"  # munged wants its socket folder searchable by all, writable by none else
stop_daemons() {
    local name pid
    for name in slurmd slurmctld munged; do
        [ -s "$s/$name.pid" ] || continue
        pid=$(cat "$s/$name.pid")
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
}
cleanup() {
    stop_daemons
    if [ -n "${KEEP:-}" ]; then echo "scratch kept in $s" >&2; else rm -rf "$s"; fi
}
trap cleanup EXIT

# ---- The cluster ---------------------------------------------------------------------------------
dd if=/dev/urandom of="$s/munge.key" bs=1024 count=1 status=none
chmod 400 "$s/munge.key"
munged --key-file="$s/munge.key" --socket="$s/munge.socket" --pid-file="$s/munged.pid" \
    --log-file="$s/munged.log" --seed-file="$s/seed"
node=$(hostname -s)
# Ports of our own, away from a cluster that may run here already.
port=$((20000 + $$ % 20000))
mkdir -p "$s/state" "$s/spool"
cat >"$s/slurm.conf" <<CONF
ClusterName=poster
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$s/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/slurmctld.log
SlurmdLogFile=$s/slurmd.log
SlurmctldPort=$port
SlurmdPort=$((port + 1))
ReturnToService=2
NodeName=$node CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$s/slurm.conf"
slurmctld -c
slurmd -c
for _ in $(seq 100); do
    sinfo -h -o %t 2>/dev/null | grep -qx idle && break
    sleep 0.2
done
sinfo -h -o %t | grep -qx idle || fail "the node never became idle: $(sinfo 2>&1) $(tail -5 "$s/slurmd.log")"

# ---- The poster --------------------------------------------------------------------------------
mkdir "$s/poster"
cd "$s/poster"
place=(--centre -0.7453,0.1127 --scale 0.02 --iterations 400 --seed 11)
ids=$(FRAKTAL="$program" "$source_dir/scripts/poster-slurm.sh" joined.png 4 1203x404 "${place[@]}") ||
    fail "the recipe ended with $?"
read -r array join <<<"$ids"
[ -n "$array" ] && [ -n "$join" ] || fail "the recipe printed '$ids'"
scontrol show job "$join" | grep -q "Dependency=afterok:${array}" || fail "the join job does not wait for the array"
for _ in $(seq 600); do
    [ -z "$(squeue -h -j "$array,$join" 2>/dev/null)" ] && break
    sleep 0.2
done
[ -z "$(squeue -h -j "$array,$join" 2>/dev/null)" ] || fail "jobs still queued: $(squeue)"
[ -f joined.png ] || fail "no joined.png; join log: $(cat joined.png.bands/join.log 2>&1)"
for i in 1 2 3 4; do
    [ -f "joined.png.bands/band-$i.png" ] || fail "band $i missing: $(cat "joined.png.bands/band-$i.log" 2>&1)"
done
"$program" --render whole.png --size 1203x404 "${place[@]}" >/dev/null
vips rawsave joined.png joined.raw
vips rawsave whole.png whole.raw
[ "$(stat -c %s whole.raw)" -eq $((1203 * 404 * 3)) ] || fail "the single render has $(stat -c %s whole.raw) bytes"
cmp -s joined.raw whole.raw || fail "the joined bands differ from the single render: $(cmp joined.raw whole.raw)"
echo "poster with a Slurm job array: all checks passed"
