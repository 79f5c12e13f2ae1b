#!/usr/bin/env bash
# A poster rendered in N horizontal bands by GNU parallel, joined by libvips into one PNG.
# Usage: scripts/poster-parallel.sh OUT.png N WxH [fraktal options: --iterations, place ...]
#   FRAKTAL        the program (default: fraktal on PATH; on other machines, the same version there)
#   POSTER_SSHLOGIN  hand the bands to other machines: parallel's --sshlogin list (for example
#                  "4/node1,4/node2,:"); each band comes back with --return and is removed there.
#                  A --from file must then be on every machine at the same path.
#   PARALLEL       more options for parallel itself (its own variable), such as --jobs 2.
# The bands are written in OUT.bands/ beside OUT and removed once joined; the join streams, so the
# whole poster is never in memory. Each band is bit for bit the same rows of the whole picture.
set -euo pipefail
usage="usage: poster-parallel.sh OUT.png N WxH [fraktal options]"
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
cd "$dir"

remote=()
[ -n "${POSTER_SSHLOGIN:-}" ] && remote=(--sshlogin "$POSTER_SSHLOGIN" --return 'band-{}.png' --cleanup)
# -q passes every word as it is; --halt stops the rest when one band fails.
parallel -q --halt now,fail=1 "${remote[@]}" "$fraktal" --render 'band-{}.png' --tile "{}/$bands" "$@" \
    ::: $(seq 1 "$bands") >/dev/null

list=""
for i in $(seq 1 "$bands"); do list="$list band-$i.png"; done
# Joined under a temporary name and renamed, so OUT is never half a poster.
vips arrayjoin "${list# }" "$out.joining.png" --across 1
mv "$out.joining.png" "$out"
cd ..
rm -rf "$dir"
echo "$out"
