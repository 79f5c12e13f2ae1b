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

# active NAME ID: waits until the window manager has given the focus to window ID.
active() {
    local now="" end=$((SECONDS + 30))
    until now=$(xdotool getactivewindow 2>/dev/null) && [ "$now" = "$2" ]; do
        [ "$SECONDS" -lt "$end" ] || fail "30 s after Alt+Tab the active window is $now, not $1 ($2)"
        sleep 0.1
    done
}

# Every check compares only the pixels of the picture that had escaped in the shot before (they
# keep their colour unless the picture moves), in shots taken once the program's pointer shows it
# has taken the moves sent: neither the picture filling in nor the machine's speed moves them.
# filled NAME: a shot of the picture with at least a third of it coloured, so that a check on it
# has pixels to look at (the start view ends with about 60 % coloured).
filled() {
    local end=$((SECONDS + 60))
    until shot_at "$1" 610 580 && more_than "$(coloured_share "$1" "$kPicture")" 0.33; do
        [ "$SECONDS" -lt "$end" ] || fail "60 s on, only $(coloured_share "$1" "$kPicture") of the picture is coloured (shot $1)"
        sleep 0.5
    done
}

# drag DX DY: the left button pressed on the picture at (300, 300) and moved three times by DX, DY,
# not yet released; the shot NAME once the program has taken the moves. On a loaded machine the
# first move may share the press's frame, which moves no picture: the checks ask for half the pan
# at least (a drag that pans not at all changes no escaped pixel but under the pointer's read-out).
drag() {
    point_at 300 300
    xdotool mousedown 1; sleep 0.3
    for _ in 1 2 3; do xdotool mousemove_relative -- "$1" "$2"; sleep 0.3; done
    shot_at "$3" $((300 + 3 * $1)) $((300 + 3 * $2))
}

# 1. A drag pans; the button is let go over the other program.
point_at 610 580
filled start
drag 30 0 dragged
share=$(changed_share_of_escaped start dragged "$kPicture")
echo "share of the escaped pixels changed by the drag: $share"
more_than "$share" 0.3 || fail "the drag changed only $share of the escaped pixels"
xdotool key alt+Tab
active xlogo "$other"
xdotool mousemove 960 700; sleep 0.3  # over the other program: the release is its own
xdotool mouseup 1; sleep 0.5
xdotool key alt+Tab
active fraktal "$win"

# 2. Back with no button held: moving the pointer leaves the picture where it is. The pointer goes
#    right of the compared area, across the picture and back there, so neither shot has its
#    read-out in the area.
point_at 610 580
shot_at back 610 580
more_than "$(coloured_share back "$kPicture")" 0.33 ||
    fail "once the pointer moved with no button held only $(coloured_share back "$kPicture") of the picture is coloured: the pan went on"
xdotool mousemove_relative -- -400 -300; sleep 0.3
xdotool mousemove_relative -- 400 0
shot_at moved 610 280
read -r changed of < <(escaped_changed back moved "$kPicture")
echo "escaped pixels changed by moving without a button: $changed of $of"
[ "$changed" -eq 0 ] || fail "moving with no button held changed $changed of $of escaped pixels: the pan went on"

# 3. The next real drag pans.
point_at 300 300
shot_at before-drag 300 300
drag 0 40 second-drag
xdotool mouseup 1; sleep 0.5
share=$(changed_share_of_escaped before-drag second-drag "$kPicture")
echo "share of the escaped pixels changed by the next drag: $share"
more_than "$share" 0.3 || fail "the next drag changed only $share of the escaped pixels: its press was lost"
quit
pass "focus end-to-end"
