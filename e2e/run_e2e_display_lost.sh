#!/usr/bin/env bash
# The window system goes away under the running program (the X server ends): the program must end
# too, within seconds, instead of spinning on a connection that is gone.
# Usage: run_e2e_display_lost.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
start_in "$scratch"
sleep 1

stop_display
wait_for_exit 10 || fail "the program still runs 10 s after its display went away"
echo "display lost: the program ended"
