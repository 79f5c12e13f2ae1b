#!/usr/bin/env bash
# A zoom movie rendered in N parts of consecutive frames by a Slurm job array, joined by FFmpeg
# (concat demuxer, stream copy) in a job that starts only when every part has succeeded
# (--dependency=afterok).
# Usage: scripts/movie-slurm.sh OUT.mkv|OUT.mp4|OUT.webm N [fraktal options: --size, --fps,
#        --seconds, --iterations, place ...]
#   FRAKTAL        the program as the compute nodes see it (default: fraktal on their PATH)
#   SBATCH_OPTS    more options for both sbatch calls (--partition, --time, --mem ...)
# OUT's folder must be shared by the nodes (the parts go to OUT.segments/ beside it, with a log for
# each task). Prints the two job ids, array then join (only the join's when every part is already
# there); the movie is there when the join job ends. Run it again after a failure: the array then
# holds only the parts still missing. A part that fails leaves the join job pending for ever with
# the reason DependencyNeverSatisfied: scancel it.
set -euo pipefail
usage="usage: movie-slurm.sh OUT.mkv|OUT.mp4|OUT.webm N [fraktal options]"
. "$(dirname "$0")/movie-common.sh"
movie_args "$@"
read -r -a extra <<<"${SBATCH_OPTS:-}"

dependency=()
ids=""
if [ ${#missing[@]} -gt 0 ]; then
    # The task's command, every word quoted for the shell that --wrap starts.
    words=$(printf ' %q' "${fraktal_args[@]}")
    render="$(printf '%q' "$fraktal") --movie segment-\$SLURM_ARRAY_TASK_ID.$ext --frames \$SLURM_ARRAY_TASK_ID/$parts$words"
    array=$(IFS=,; sbatch --parsable "${extra[@]}" --job-name=movie-parts --array="${missing[*]}" --chdir="$dir" \
        --output="$dir/segment-%a.log" --wrap "$render")
    array="${array%%;*}"
    dependency=(--dependency="afterok:$array")
    ids="$array "
fi
join_id=$(sbatch --parsable "${extra[@]}" --job-name=movie-join "${dependency[@]}" --chdir="$dir" \
    --output="$out.join.log" --wrap "$(movie_join_command)")
echo "$ids${join_id%%;*}"
