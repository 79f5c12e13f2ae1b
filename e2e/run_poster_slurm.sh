#!/usr/bin/env bash
# Posters through a real one-node Slurm cluster that this test starts in a scratch folder: munged,
# slurmctld and slurmd on this machine with a configuration written here. The recipe in scripts/
# submits the bands as a job array and the join as a job that waits for them (afterok, cancelled
# when a band fails for good). Cases: no palette given, a band count that does not divide the
# height and a relative FRAKTAL, the joined picture holding exactly the single render's pixels;
# then a band that fails: the join job is cancelled, the finished bands stay, and the second run
# renders only the missing band. The daemons are reached at 127.0.0.1, so a machine whose own name
# does not resolve runs it too, and every wait is bounded: a failure is told within a minute,
# with why. Every daemon is stopped by its pid.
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
for tool in munged slurmctld slurmd sbatch squeue sinfo scontrol vips; do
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
# Every client command is bounded, so a daemon that does not answer fails the test quickly.
client() { timeout 20 "$@"; }
# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails saying WHAT otherwise.
wait_until() {
    local seconds="$1" what="$2"
    shift 2
    local end=$((SECONDS + seconds))
    while [ "$SECONDS" -lt "$end" ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.3
    done
    fail "$what within $seconds s; slurmctld: $(tail -3 "$s/slurmctld.log" 2>&1); slurmd: $(tail -3 "$s/slurmd.log" 2>&1)"
}

# ---- The cluster ---------------------------------------------------------------------------------
dd if=/dev/urandom of="$s/munge.key" bs=1024 count=1 status=none
chmod 400 "$s/munge.key"
munged --key-file="$s/munge.key" --socket="$s/munge.socket" --pid-file="$s/munged.pid" \
    --log-file="$s/munged.log" --seed-file="$s/seed"
# The node is this machine under its own name, but reached by address: nothing waits on the name
# resolving (a fresh root without it in /etc/hosts would stall every daemon for minutes).
node=$(hostname -s)
# Ports of our own, away from a cluster that may run here already.
port=$((20000 + $$ % 20000))
mkdir -p "$s/state" "$s/spool"
cat >"$s/slurm.conf" <<CONF
ClusterName=poster
SlurmctldHost=$node(127.0.0.1)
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
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$node CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$s/slurm.conf"
node_idle() { client sinfo -h -o %t | grep -qx idle; }
timeout 30 slurmctld -c || fail "slurmctld did not start: $(tail -5 "$s/slurmctld.log" 2>&1)"
timeout 30 slurmd -c -N "$node" || fail "slurmd did not start: $(tail -5 "$s/slurmd.log" 2>&1)"
wait_until 40 "the node did not become idle" node_idle

# ---- The posters -------------------------------------------------------------------------------
mkdir "$s/poster" "$s/poster/bin"
cd "$s/poster"
ln -s "$program" bin/fraktal
recipe="$source_dir/scripts/poster-slurm.sh"
jobs_gone() { [ -z "$(client squeue -h -j "$1")" ]; }
same_pixels() {
    vips rawsave "$1" a.raw
    vips rawsave "$2" b.raw
    cmp -s a.raw b.raw || fail "$1 and $2 hold other pixels: $(cmp a.raw b.raw)"
    rm -f a.raw b.raw
}

# No palette given, 5 bands of a height 5 does not divide, the program named relative to here.
place=(--centre -0.7453,0.1127 --scale 0.02 --iterations 300)
ids=$(FRAKTAL=bin/fraktal POSTER_CPUS=1 client "$recipe" joined.png 5 303x101 "${place[@]}") ||
    fail "the recipe ended with $?"
read -r array join <<<"$ids"
[ -n "$array" ] && [ -n "$join" ] || fail "the recipe printed '$ids'"
client scontrol show job "$join" | grep -q "Dependency=afterok:${array}" || fail "the join job does not wait for the array"
wait_until 120 "the jobs did not end: $(client squeue 2>&1)" jobs_gone "$array,$join"
[ -f joined.png ] || fail "no joined.png; join log: $(cat joined.png.join.log 2>&1); bands: $(cat joined.png.bands/*.log 2>&1)"
[ ! -e joined.png.bands ] || fail "the bands were left behind"
"$program" --render whole.png --from joined.png --size 303x101 --iterations 300 >/dev/null
same_pixels joined.png whole.png

# A band that fails for good: the join job is cancelled, not left waiting; the rest is kept.
cat >flaky <<SH
#!/usr/bin/env bash
case " \$* " in *" --tile 2/"*) [ -e "$s/poster/marker" ] && { echo "band 2 fails" >&2; exit 1; } ;; esac
exec "$program" "\$@" 2>>"$s/poster/calls.log"
SH
chmod +x flaky
touch marker
palette=(--palette 0,0,0/200,30,30/30,200,30/30,30,200)
ids=$(FRAKTAL="$s/poster/flaky" POSTER_CPUS=1 POSTER_RETRIES=1 client "$recipe" flaky.png 3 200x90 "${place[@]}" "${palette[@]}") ||
    fail "the recipe ended with $?"
read -r array join <<<"$ids"
wait_until 120 "the jobs of a failing band did not end (the join job must be cancelled): $(client squeue 2>&1)" \
    jobs_gone "$array,$join"
[ ! -e flaky.png ] || fail "a failing band: the poster was written"
for i in 1 3; do [ -f "flaky.png.bands/band-$i.png" ] || fail "a failing band: band $i was not kept"; done
rm -f marker calls.log
ids=$(FRAKTAL="$s/poster/flaky" POSTER_CPUS=1 client "$recipe" flaky.png 3 200x90 "${place[@]}" "${palette[@]}") ||
    fail "the second run ended with $?"
read -r array join <<<"$ids"
wait_until 120 "the second run's jobs did not end: $(client squeue 2>&1)" jobs_gone "$array,$join"
[ -f flaky.png ] || fail "the second run wrote no poster: $(cat flaky.png.join.log 2>&1)"
[ "$(grep -c 'already holds this picture; kept' calls.log)" -eq 2 ] || fail "the second run did not keep 2 bands: $(cat calls.log)"
"$program" --render whole.png --size 200x90 "${place[@]}" "${palette[@]}" >/dev/null
same_pixels flaky.png whole.png
echo "poster with a Slurm job array: all checks passed"
