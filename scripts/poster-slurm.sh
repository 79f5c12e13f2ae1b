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
out="${1:?$usage}"
bands="${2:?$usage}"
size="${3:?$usage}"
shift 3
# arrayjoin lays the bands in cells of one height, so every band must have the same height.
height="${size#*[xX]}"
if ! [[ "$bands" =~ ^[1-9][0-9]*$ && "$height" =~ ^[1-9][0-9]*$ ]] || [ $((height % bands)) -ne 0 ]; then
    echo "$usage: N must divide the height $height (bands of equal height for vips arrayjoin)" >&2
    exit 2
fi
set -- --size "$size" "$@"
fraktal="${FRAKTAL:-fraktal}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
dir="$out.bands"
mkdir -p "$dir"
read -r -a extra <<<"${SBATCH_OPTS:-}"

# The task's command, every word quoted for the shell that --wrap starts.
words=$(printf ' %q' "$@")
render="$(printf '%q' "$fraktal") --render band-\$SLURM_ARRAY_TASK_ID.png --tile \$SLURM_ARRAY_TASK_ID/$bands$words"
array=$(sbatch --parsable "${extra[@]}" --job-name=poster-bands --array="1-$bands" --chdir="$dir" \
    --output="$dir/band-%a.log" --wrap "$render")
array="${array%%;*}"

list=""
for i in $(seq 1 "$bands"); do list="$list band-$i.png"; done
joining=$(printf '%q' "$out.joining.png")
join="vips arrayjoin '${list# }' $joining --across 1 && mv $joining $(printf '%q' "$out")"
join_id=$(sbatch --parsable "${extra[@]}" --job-name=poster-join --dependency="afterok:$array" --chdir="$dir" \
    --output="$dir/join.log" --wrap "$join")
echo "$array ${join_id%%;*}"
