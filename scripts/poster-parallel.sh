#!/usr/bin/env bash
# A poster rendered in N horizontal bands by GNU parallel and joined by fraktal --join into one PNG.
# Usage: scripts/poster-parallel.sh OUT.png N WxH [fraktal options: --iterations, place ...]
#   FRAKTAL          the program (default: fraktal on PATH; on other machines, the same version there)
#   POSTER_JOBS      bands rendered at once on each machine (default 1: each band takes every
#                    processor the job may use, and memory stays that of one render)
#   POSTER_THREADS   fraktal's --threads for each band (default: the processors it may use)
#   POSTER_RETRIES   tries of a band that fails (default 2)
#   POSTER_PYRAMID   set: also write OUT's zoomable pyramid, OUT without .png plus .zip (vips
#                    dzsave, Deep Zoom tiles in one zip), for a browser
#   POSTER_SSHLOGIN  hand the bands to other machines: parallel's --sshlogin list (for example
#                    "node1,node2,:"); each band comes back with --return and is removed there.
#                    A --from file and FRAKTAL must then be at the same paths on every machine.
#   PARALLEL         more options for parallel itself (its own variable).
# The bands are written in OUT.bands/ beside OUT. A band that fails does not stop the others: the
# poster is not written, the finished bands stay, and the same command run again renders only the
# missing bands (fraktal --render --resume) before joining. The join streams, so the whole poster
# is never in memory; OUT appears only once complete.
set -euo pipefail
usage="usage: poster-parallel.sh OUT.png N WxH [fraktal options]"
. "$(dirname "$0")/poster-common.sh"
poster_args "$@"
cd "$dir"

remote=()
[ -n "${POSTER_SSHLOGIN:-}" ] && remote=(--sshlogin "$POSTER_SSHLOGIN" --return 'band-{}.png' --cleanup)
set +e
parallel --jobs "${POSTER_JOBS:-1}" --retries "${POSTER_RETRIES:-2}" --joblog "$dir/jobs.log" "${remote[@]}" \
    "$(band_command '{}' "${POSTER_THREADS:-}")" ::: $(seq 1 "$bands") >/dev/null
failed=$?
set -e
if [ "$failed" -ne 0 ]; then
    echo "poster-parallel.sh: $failed of $bands bands failed (see above and $dir/jobs.log); the finished bands" \
        "are kept: run the same command again to render only the missing ones" >&2
    exit 1
fi
cd ..
eval "$(printf '%q' "$fraktal") --join $(printf '%q' "$out") $(printf ' %q' "${list[@]}") >/dev/null$(pyramid_command)"
rm -rf "$dir"
echo "$out"
