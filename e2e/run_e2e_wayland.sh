#!/usr/bin/env bash
# The program on a Wayland desktop: weston (x11 back end, pixman) nested in a private Xvfb, so that
# it has an input seat, and the program on it with SDL_VIDEODRIVER=wayland.
#  1. The picture appears on the compositor's output (a screenshot of the Xvfb) and is the one the
#     program saves: P, typed into the compositor, writes fraktal.bmp, which matches the screen.
#  2. SIGTERM ends the program with status 0, as under X11.
#  3. Started with no DISPLAY and no SDL_VIDEODRIVER, the program finds the Wayland display itself;
#     the compositor's end then ends it with the one line and the status of a lost display.
#  4. Under Xwayland (weston's X server) the compositor's end is told the same way.
# Usage: run_e2e_wayland.sh path-to-fraktal source-folder
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program=$(realpath "$1")
source_dir=$(realpath "$2")

work=$(mktemp -d)
xvfb_pid=""; weston_pid=""; app_pid=""
cleanup() {
    for pid in $app_pid $weston_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    if [ -n "${KEEP:-}" ]; then echo "logs and screenshots kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/app.err" ] && sed 's/^/  program: /' "$work/app.err" >&2; exit 1; }

lost_line="fraktal: the display has gone away"

# ---- The compositor -------------------------------------------------------------------------

# start_weston [--xwayland]: weston on the Xvfb with a private runtime folder; exports
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR, sets weston_pid and weston_xwin (its window on the Xvfb).
start_weston() {
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export WAYLAND_DISPLAY="fraktal-e2e"
    : >"$work/weston.log"
    weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" \
        --idle-time=0 "$@" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "weston did not start: $(tail -3 "$work/weston.log")"
    weston_xwin=$(timeout 10 xdotool search --sync --class '^Weston Compositor$' | head -n 1) ||
        fail "no weston window on the Xvfb"
    # Keys reach weston only while its window has the X focus.
    xdotool windowfocus --sync "$weston_xwin"
    # The host pointer over the panel, so that its cursor is no part of any window.
    xdotool mousemove 1023 8
    sleep 1.5  # the desktop drawn
}

stop_weston() {
    kill "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=""
}

# ---- The program on the compositor's output -------------------------------------------------

# start_program [env arguments...]: the program in $work, stdout and stderr in files of their own.
start_program() {
    (cd "$work" && exec env "$@" "$program" >"$work/app.out" 2>"$work/app.err") &
    app_pid=$!
}

# wait_for_exit SECONDS: true when the program ended within SECONDS; its status in $exit_status.
wait_for_exit() {
    exit_status=""
    for _ in $(seq $(($1 * 10))); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && return 1
    exit_status=0
    wait "$app_pid" || exit_status=$?
    app_pid=""
}

# The program's own lines on stderr (libraries under it may add theirs).
told() { grep '^fraktal:' "$work/app.err" || true; }

root_shot() { import -window root "$work/$1.png"; }

# find_window: waits until an 800 x 600 region of the output differs from the empty desktop and
# sets win_x, win_y to its top-left corner. The panel (the top 32 rows, with its clock) is left out.
find_window() {
    local box=""
    for _ in $(seq 60); do
        root_shot now
        box=$(convert "$work/desktop.png" "$work/now.png" -compose difference -composite \
            -crop 1024x736+0+32 +repage -threshold 0 -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
        case "$box" in 800x600+*) break ;; esac
        sleep 0.5
    done
    case "$box" in 800x600+*) ;; *) fail "no 800 x 600 window on the compositor's output (changed: $box)" ;; esac
    IFS=x+ read -r _ _ win_x win_y <<<"$box"
    win_x=$((win_x - 1))
    win_y=$((win_y - 1 + 32))
}

# window_shot NAME: the window's part of a screenshot of the output.
window_shot() {
    root_shot now
    convert "$work/now.png" -crop "800x600+$win_x+$win_y" +repage "$work/$1.png"
}

pixel() {
    convert "$work/$1.png" -crop "1x1+$2+$3" -depth 8 \
        -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
coloured_share() {
    convert "$work/$1.png" -crop "$2" +repage -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:
}
# The picture away from the overlay (top left) and the tool windows (from x 640).
picture_area="600x500+0+90"

# In relative mode the program's pointer moves only by the host pointer's movement. A move of the
# whole screen's width and height up and left puts it in its top-left corner; from there it goes to
# a known spot.
point_at() {
    xdotool mousemove 1023 767; sleep 0.2
    xdotool mousemove 0 0; sleep 0.2
    xdotool mousemove "$1" "$2"; sleep 0.2
}
tap() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.3; }

check_bmp() {
    local w h
    [ "$(head -c 2 "$1")" = "BM" ] || fail "$1 is not a BMP"
    [ "$(stat -c %s "$1")" -eq 1440054 ] || fail "$1 has size $(stat -c %s "$1")"
    read -r w h < <(od -A n -t d4 -j 18 -N 8 "$1")
    [ "$w" -eq 800 ] && [ "$h" -eq 600 ] || fail "$1 is ${w}x${h}"
    [ "$(od -A n -t u2 -j 28 -N 2 "$1" | tr -d ' ')" -eq 24 ] || fail "$1 is not 24-bit"
}

cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
start_display "$work"
start_weston
root_shot desktop

# 1. The picture on the compositor's output, and P saves the picture shown.
start_program SDL_VIDEODRIVER=wayland
find_window
# The pointer onto the window: the compositor gives it the pointer, and SDL locks it there.
xdotool mousemove $((win_x + 400)) $((win_y + 300)); sleep 0.5
point_at 610 580  # the read-out right of the compared area
sleep 4           # the picture fills in
window_shot start
[ "$(pixel start 347 300)" = "0,0,0" ] || fail "interior pixel is $(pixel start 347 300)"
share=$(coloured_share start "$picture_area")
awk -v f="$share" 'BEGIN { exit !(f > 0.05) }' || fail "only $share of the picture is coloured"
tap p
for _ in $(seq 20); do [ -s "$work/fraktal.bmp" ] && break; sleep 0.2; done
[ -s "$work/fraktal.bmp" ] || fail "P saved no fraktal.bmp: keys do not reach the program"
check_bmp "$work/fraktal.bmp"
window_shot after-save
convert "$work/after-save.png" -crop "$picture_area" +repage "$work/after-save-area.png"
convert "$work/fraktal.bmp" -crop "$picture_area" +repage "$work/saved-area.png"
differing=$(compare -metric AE "$work/after-save-area.png" "$work/saved-area.png" null: 2>&1 || true)
# A few pixels may escape between the save and the screenshot.
[ "$differing" -lt 3000 ] || fail "the window shows another picture than the saved one ($differing of 300000 pixels differ)"

# 2. SIGTERM: status 0, nothing told.
kill -TERM "$app_pid"
wait_for_exit 10 || fail "the program still runs 10 s after SIGTERM"
[ "$exit_status" -eq 0 ] || fail "SIGTERM: exit status $exit_status"
[ -z "$(told)" ] || fail "SIGTERM: the program told: $(told)"

# 3. No DISPLAY and no SDL_VIDEODRIVER: the Wayland display found; the compositor's end told.
xdotool mousemove 1023 8; sleep 0.5
start_program -u DISPLAY -u SDL_VIDEODRIVER
find_window
sleep 1
stop_weston
wait_for_exit 10 || fail "the program still runs 10 s after the compositor ended"
[ "$exit_status" -eq 1 ] || fail "compositor's end: exit status $exit_status"
[ "$(told)" = "$lost_line" ] || fail "compositor's end: told '$(told)', not '$lost_line'"

# 4. Xwayland: the program on weston's X server (tried before Wayland), then the compositor ends.
start_weston --xwayland
for _ in $(seq 50); do grep -q "xserver listening on display" "$work/weston.log" && break; sleep 0.1; done
xwayland_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
[ -n "$xwayland_display" ] || fail "weston started no Xwayland"
start_program -u SDL_VIDEODRIVER DISPLAY="$xwayland_display"
DISPLAY="$xwayland_display" timeout 20 xdotool search --sync --name '^test$' >/dev/null ||
    fail "no window titled test on Xwayland"
sleep 1
stop_weston
wait_for_exit 10 || fail "the program still runs 10 s after the compositor under Xwayland ended"
[ "$exit_status" -eq 1 ] || fail "Xwayland: exit status $exit_status"
[ "$(told)" = "$lost_line" ] || fail "Xwayland: told '$(told)', not '$lost_line'"
echo "wayland end-to-end: all checks passed"
