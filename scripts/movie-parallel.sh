#!/usr/bin/env bash
# A zoom movie rendered in N parts of consecutive frames by GNU parallel, joined by FFmpeg without
# encoding again (concat demuxer, stream copy): the same frames as one `fraktal --movie`.
# Usage: scripts/movie-parallel.sh OUT.mkv|OUT.mp4|OUT.webm N [fraktal options: --size, --fps,
#        --seconds, --iterations, place ...]
#   FRAKTAL        the program (default: fraktal on PATH; on other machines, the same version there)
#   MOVIE_SSHLOGIN hand the parts to other machines: parallel's --sshlogin list (for example
#                  "2/node1,2/node2,:"); each part comes back with --return and is removed there.
#                  A --from file must then be on every machine at the same path.
#   PARALLEL       more options for parallel itself (its own variable), such as --jobs 2.
# The parts are written in OUT.segments/ beside OUT and removed once joined. Run it again after a
# failure or a stop: the parts already complete are kept.
set -euo pipefail
usage="usage: movie-parallel.sh OUT.mkv|OUT.mp4|OUT.webm N [fraktal options]"
. "$(dirname "$0")/movie-common.sh"
movie_args "$@"
cd "$dir"

if [ ${#missing[@]} -gt 0 ]; then
    remote=()
    [ -n "${MOVIE_SSHLOGIN:-}" ] && remote=(--sshlogin "$MOVIE_SSHLOGIN" --return "segment-{}.$ext" --cleanup)
    # -q passes every word as it is; --halt stops the rest when one part fails (the complete ones stay).
    parallel -q --halt now,fail=1 "${remote[@]}" "$fraktal" --movie "segment-{}.$ext" --frames "{}/$parts" \
        "${fraktal_args[@]}" ::: "${missing[@]}" >/dev/null
fi
eval "$(movie_join_command)"
echo "$out"
