#!/usr/bin/env bash
# A poster rendered in N horizontal bands by a Slurm job array, joined by fraktal --join in a job
# that starts only when every band has succeeded.
# Usage: scripts/poster-slurm.sh OUT.png N WxH [fraktal options: --iterations, place ...]
#   FRAKTAL         the program as the compute nodes see it (default: fraktal on their PATH)
#   POSTER_CPUS     processors asked for each band (--cpus-per-task, default 4); the band renders
#                   with as many threads
#   POSTER_RETRIES  tries of a band that fails with status 1 (default 2; not after a signal)
#   POSTER_PYRAMID  set: the join job also writes OUT's zoomable pyramid (OUT without .png plus
#                   .zip, vips dzsave, Deep Zoom tiles in one zip) for a browser
#   SBATCH_OPTS     more options for both sbatch calls (--partition, --time, --mem ...)
# OUT's folder must be shared by the nodes (the bands go to OUT.bands/ beside it, with a log for
# each task). Prints the two job ids, array then join; the poster is there when the join job ends
# (sbatch --wait, squeue or scontrol show job tell). A band that fails for good cancels the join
# job (--kill-on-invalid-dep); the finished bands stay, and the same command run again renders
# only the missing ones (fraktal --render --resume).
set -euo pipefail
usage="usage: poster-slurm.sh OUT.png N WxH [fraktal options]"
. "$(dirname "$0")/poster-common.sh"
poster_args "$@"
read -r -a extra <<<"${SBATCH_OPTS:-}"
cpus="${POSTER_CPUS:-4}"
retries="${POSTER_RETRIES:-2}"

# The task's command for the shell that --wrap starts: tried again after a failure (status 1),
# not after a bad command line (2) or a signal (128 and above: cancelled, timed out).
render=$(band_command '$SLURM_ARRAY_TASK_ID' '$SLURM_CPUS_PER_TASK')
task="for try in \$(seq $retries); do ( $render ); s=\$?; [ \$s -eq 1 ] || exit \$s; \
echo \"band \$SLURM_ARRAY_TASK_ID: try \$try failed\" >&2; sleep 2; done; exit 1"
array=$(sbatch --parsable "${extra[@]}" --job-name=poster-bands --array="1-$bands" --cpus-per-task="$cpus" \
    --chdir="$dir" --output="$dir/band-%a.log" --wrap "$task")
array="${array%%;*}"

join="$(printf '%q' "$fraktal") --join $(printf '%q' "$out")$(printf ' %q' "${list[@]}")$(pyramid_command)"
join="$join && cd / && rm -rf $(printf '%q' "$dir")"
join_id=$(sbatch --parsable "${extra[@]}" --job-name=poster-join --dependency="afterok:$array" \
    --kill-on-invalid-dep=yes --chdir="$dir" --output="$out.join.log" --wrap "$join")
echo "$array ${join_id%%;*}"
