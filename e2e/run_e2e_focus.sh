#!/usr/bin/env bash
# A drag let go over another program, under a real window manager (openbox) on the private Xvfb:
# press on the picture and drag, Alt+Tab to a second X client, release the button over it, Alt+Tab
# back and only move the pointer. Neither the program nor SDL sees that release; the picture must
# still stay where it was, and the next real drag must pan it.
# Usage: run_e2e_focus.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"

wm_pid=""
other_pid=""
# shellcheck disable=SC2317  # called by the trap
end_desktop() {
    [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
}
trap 'end_desktop; cleanup' EXIT

start_display
openbox --sm-disable >"$logs/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start: $(tail -3 "$logs/openbox.log")"

# The other program, in the corner the program's centred window leaves free.
xlogo -geometry 100x100+910+650 >"$logs/xlogo.log" 2>&1 &
other_pid=$!
other=$(timeout 10 xdotool search --sync --class '^XLogo$' | head -n 1) || fail "no xlogo window"

start_in "$scratch"
xdotool windowactivate --sync "$win"
settle
shot start

# active NAME ID: the window manager gave the focus to window ID.
active() {
    local now
    now=$(xdotool getactivewindow)
    [ "$now" = "$2" ] || fail "after Alt+Tab the active window is $now, not $1 ($2)"
}

# drag DX DY: the left button pressed on the picture, moved in three steps, not yet released. On
# a loaded machine the first step may share the press's frame, which moves no picture: the checks
# ask for half the pan at least (a drag that pans not at all changes under 1 % of the picture).
drag() {
    point_at 300 300
    xdotool mousedown 1; sleep 0.3
    for _ in 1 2 3; do xdotool mousemove_relative -- "$1" "$2"; sleep 0.3; done
    sleep 0.2
}

# 1. A drag pans; the button is let go over the other program.
drag 30 0
shot dragged
share=$(changed_share start dragged "$kPicture")
more_than "$share" 0.1 || fail "the drag changed only $share of the picture"
xdotool key alt+Tab; sleep 1
active xlogo "$other"
xdotool mousemove 960 700; sleep 0.3  # over the other program: the release is its own
xdotool mouseup 1; sleep 0.5
xdotool key alt+Tab; sleep 1
active fraktal "$win"

# 2. Back with no button held: moving the pointer leaves the picture where it is.
shot back
xdotool mousemove_relative -- -100 50; sleep 0.3
xdotool mousemove_relative -- -100 50; sleep 0.5
shot moved
share=$(changed_share back moved "$kPicture")
echo "share of the picture changed by moving without a button: $share"
more_than 0.05 "$share" || fail "moving with no button held changed $share of the picture: the pan went on"

# 3. The next real drag pans.
point_at 300 300; sleep 0.3
shot before-drag
drag 0 40
shot second-drag
xdotool mouseup 1; sleep 0.5
share=$(changed_share before-drag second-drag "$kPicture")
echo "share of the picture changed by the next drag: $share"
more_than "$share" 0.1 || fail "the next drag changed only $share of the picture: its press was lost"
quit
pass "focus end-to-end"
