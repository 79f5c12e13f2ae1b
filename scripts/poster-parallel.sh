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
. "$(dirname "$0")/poster-common.sh"
poster_args "$@"
cd "$dir"

remote=()
[ -n "${POSTER_SSHLOGIN:-}" ] && remote=(--sshlogin "$POSTER_SSHLOGIN" --return 'band-{}.png' --cleanup)
# -q passes every word as it is; --halt stops the rest when one band fails.
parallel -q --halt now,fail=1 "${remote[@]}" "$fraktal" --render 'band-{}.png' --tile "{}/$bands" "${fraktal_args[@]}" \
    ::: $(seq 1 "$bands") >/dev/null

# Joined under a temporary name and renamed, so OUT is never half a poster.
vips arrayjoin "$list" "$out.joining.png" --across 1
mv "$out.joining.png" "$out"
cd ..
rm -rf "$dir"
echo "$out"
