#!/usr/bin/env bash
# The window system goes away under the running program (the X server ends): the program must end
# too, within seconds, instead of spinning on a connection that is gone, and say so in one line
# with status 1, as under a Wayland compositor and Xwayland (run_e2e_wayland.sh).
# Usage: run_e2e_display_lost.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
copy_data "$scratch"
cd "$scratch"
start_program "$program" . "$logs/app.out" "$logs/app.err"
sleep 1

stop_display
wait_for_exit 10 || hung "the program still runs 10 s after its display went away"
[ "$exit_status" -eq 1 ] || fail "exit status $exit_status after the display went away"
[ "$(cat "$logs/app.err")" = "fraktal: the display has gone away" ] ||
    fail "told '$(cat "$logs/app.err")', not the one line 'fraktal: the display has gone away'"
echo "display lost: the program ended"
