#!/usr/bin/env bash
# A poster rendered in N horizontal bands by a Slurm job array, joined by libvips in a job that
# starts only when every band has succeeded (--dependency=afterok).
# Usage: scripts/poster-slurm.sh OUT.png N WxH [fraktal options: --iterations, place ...]
#   FRAKTAL        the program as the compute nodes see it (default: fraktal on their PATH)
#   SBATCH_OPTS    more options for both sbatch calls (--partition, --time, --mem ...)
# OUT's folder must be shared by the nodes (the bands go to OUT.bands/ beside it, with a log for
# each task). Prints the two job ids, array then join; the poster is there when the join job ends
# (sbatch --wait, squeue or scontrol show job tell). A band that fails leaves the join job pending
# for ever with the reason DependencyNeverSatisfied: scancel it.
set -euo pipefail
usage="usage: poster-slurm.sh OUT.png N WxH [fraktal options]"
. "$(dirname "$0")/poster-common.sh"
poster_args "$@"
read -r -a extra <<<"${SBATCH_OPTS:-}"

# The task's command, every word quoted for the shell that --wrap starts.
words=$(printf ' %q' "${fraktal_args[@]}")
render="$(printf '%q' "$fraktal") --render band-\$SLURM_ARRAY_TASK_ID.png --tile \$SLURM_ARRAY_TASK_ID/$bands$words"
array=$(sbatch --parsable "${extra[@]}" --job-name=poster-bands --array="1-$bands" --chdir="$dir" \
    --output="$dir/band-%a.log" --wrap "$render")
array="${array%%;*}"

joining=$(printf '%q' "$out.joining.png")
join="vips arrayjoin '$list' $joining --across 1 && mv $joining $(printf '%q' "$out")"
join_id=$(sbatch --parsable "${extra[@]}" --job-name=poster-join --dependency="afterok:$array" --chdir="$dir" \
    --output="$dir/join.log" --wrap "$join")
echo "$array ${join_id%%;*}"
