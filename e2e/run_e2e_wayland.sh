#!/usr/bin/env bash
# The program on a Wayland desktop: weston (x11 back end, pixman) nested in the private Xvfb, so
# that it has an input seat, and the program on it with SDL_VIDEODRIVER=wayland.
#  1. The picture appears on the compositor's output (a screenshot of the Xvfb) and is the one the
#     program saves: P, typed into the compositor, writes fraktal.bmp, which matches the screen.
#  2. SIGTERM ends the program with status 0, as under X11.
#  3. Started with no DISPLAY and no SDL_VIDEODRIVER, the program finds the Wayland display itself;
#     the compositor's end then ends it with the one line and the status of a lost display.
#  4. Under Xwayland (weston's X server) the compositor's end is told the same way.
#  5. The compositor dies while the program opens its window (SDL then waits for it on a connection
#     that is gone): the program still ends, with the same line and status. An attempt in which the
#     compositor had answered the window before it froze is scenario 3 again: it is tried anew, and
#     fails the test if it never once cuts the opening.
# Usage: run_e2e_wayland.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
# Under the sanitizers: SDL's Wayland driver, libdecor and the GL stack it loads keep memory until
# exit, from modules unloaded by then (no names to suppress); the X11 scenarios keep leak checking.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
parse_args "$@"

lost_line="fraktal: the display has gone away"
weston_pid=""
trap 'end_weston; cleanup' EXIT

# ---- The compositor -------------------------------------------------------------------------

# start_weston [--xwayland]: weston on the Xvfb with a private runtime folder; exports
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR and sets weston_pid.
start_weston() {
    export XDG_RUNTIME_DIR="$logs/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export WAYLAND_DISPLAY="fraktal-e2e"
    weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" \
        --idle-time=0 "$@" >"$logs/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "weston did not start: $(tail -3 "$logs/weston.log")"
    local output
    output=$(timeout 10 xdotool search --sync --class '^Weston Compositor$' | head -n 1) ||
        fail "no weston window on the Xvfb"
    xdotool windowfocus --sync "$output"  # keys reach weston only while its window has the X focus
    park_host_pointer
    wait_for_desktop
}

# The desktop drawn: its shell paints the background in steps, seconds late when the caches are
# cold, and a desktop shot taken before then differs from every later output as a whole. Waits
# until the output below the panel is coloured and the same in two shots a second apart.
wait_for_desktop() {
    root_shot desktop-before
    crop desktop-before 1024x736+0+32 desktop-before-area
    for _ in $(seq 30); do
        sleep 1
        root_shot desktop-now
        crop desktop-now 1024x736+0+32 desktop-now-area
        if [ "$(coloured_share desktop-now-area)" != "0" ] &&
            [ "$(differing_pixels desktop-before-area desktop-now-area)" = "0" ]; then
            return 0
        fi
        mv "$(image desktop-now-area)" "$(image desktop-before-area)"
    done
    fail "weston drew no steady desktop in 30 s"
}

# The compositor goes away under the running program.
stop_weston() {
    kill "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=""
}

end_weston() { [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true; }

# The host pointer over weston's panel: its cursor is then no part of any window.
park_host_pointer() { xdotool mousemove 1023 8; sleep 0.3; }

# ---- The program on the compositor's output -------------------------------------------------

# launch [env arguments...]: the program in $scratch, its stdout and stderr in files of their own.
launch() {
    (cd "$scratch" && exec env "$@" "$program" >"$logs/app.out" 2>"$logs/app.err") &
    app_pid=$!
}

# The program's own lines on stderr (libraries under it may add theirs).
told() { grep '^fraktal:' "$logs/app.err" || true; }

root_shot() { import -window root "$(image "$1")"; }

# find_window: waits until an 800 x 600 region of the output differs from the empty desktop and
# sets win_x, win_y to its top-left corner. The panel (the top 32 rows, with its clock) is left out.
find_window() {
    local box=""
    for _ in $(seq 60); do
        root_shot now
        box=$(convert "$(image desktop)" "$(image now)" -compose difference -composite \
            -crop 1024x736+0+32 +repage -threshold 0 -bordercolor black -border 1 -format '%@' info: 2>/dev/null || true)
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
    crop now "800x600+$win_x+$win_y" "$1"
}

# filled_shot NAME: the window's shot once more than 5 % of the picture is coloured and the
# pointer's marker is out of the compared area (its read-out is drawn right of it, over no
# compared pixel).
filled_shot() {
    local end=$((SECONDS + 60))
    until window_shot "$1" && [ "$(marker_share "$1")" = "0" ] && more_than "$(coloured_share "$1" "$kPicture")" 0.05; do
        [ "$SECONDS" -lt "$end" ] || fail "60 s on, $(coloured_share "$1" "$kPicture") of the picture is coloured and \
$(marker_share "$1") of it is the pointer's marker (shot $1)"
        sleep 0.5
    done
}

# marker_share IMAGE: the share of the compared area in the colour of the pointer's marker.
marker_share() {
    convert "$(image "$1")" -crop "$kPicture" +repage -fill black +opaque '#6400ff' -fill white -opaque '#6400ff' \
        -colorspace gray -format '%[fx:mean]' info:
}

# In relative mode the program's pointer moves only by the host pointer's movement, which here
# cannot go past the Xvfb's edges: a move across the whole screen up and left puts the program's
# pointer in its top-left corner, and a move from there to a known spot.
point_on_output() {
    xdotool mousemove 1023 767; sleep 0.2
    xdotool mousemove 0 0; sleep 0.2
    xdotool mousemove "$1" "$2"; sleep 0.2
}

copy_data "$scratch"
start_display
start_weston
root_shot desktop

# 1. The picture on the compositor's output, and P saves the picture shown.
launch SDL_VIDEODRIVER=wayland
find_window
# The pointer onto the window: the compositor gives it the pointer, and SDL locks it there.
xdotool mousemove $((win_x + 400)) $((win_y + 300)); sleep 0.5
point_on_output 610 580  # the read-out right of the compared area
filled_shot start
[ "$(pixel start 347 300)" = "0,0,0" ] || fail "interior pixel is $(pixel start 347 300)"
tap p
wait_for_file "$scratch/fraktal.bmp" || fail "P saved no fraktal.bmp: keys do not reach the program"
check_bmp "$scratch/fraktal.bmp"
window_shot after-save
# Every pixel coloured in the saved picture had escaped by then, and the screen keeps it as it was;
# pixels that escape after the save only colour black ones.
read -r changed of < <(escaped_changed "$scratch/fraktal.bmp" after-save "$kPicture")
more_than "$of" 15000 || fail "only $of pixels of the saved picture's compared area are coloured"
echo "coloured pixels of the saved picture that the window shows otherwise: $changed of $of"
[ "$changed" -eq 0 ] || fail "the window shows another picture than the saved one ($changed of its $of coloured pixels differ)"

# 2. SIGTERM: status 0, nothing told.
kill -TERM "$app_pid"
wait_for_exit 10 || hung "the program still runs 10 s after SIGTERM"
[ "$exit_status" -eq 0 ] || fail "SIGTERM: exit status $exit_status"
[ -z "$(told)" ] || fail "SIGTERM: the program told: $(told)"

# 3. No DISPLAY and no SDL_VIDEODRIVER: the Wayland display found; the compositor's end told.
park_host_pointer
launch -u DISPLAY -u SDL_VIDEODRIVER
find_window
sleep 1
stop_weston
wait_for_exit 10 || hung "the program still runs 10 s after the compositor ended"
[ "$exit_status" -eq 1 ] || fail "compositor's end: exit status $exit_status"
[ "$(told)" = "$lost_line" ] || fail "compositor's end: told '$(told)', not '$lost_line'"

# 4. Xwayland: the program on weston's X server (X is tried before Wayland), then the compositor ends.
start_weston --xwayland
for _ in $(seq 50); do grep -q "xserver listening on display" "$logs/weston.log" && break; sleep 0.1; done
xwayland_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$logs/weston.log")
[ -n "$xwayland_display" ] || fail "weston started no Xwayland"
launch -u SDL_VIDEODRIVER DISPLAY="$xwayland_display"
DISPLAY="$xwayland_display" timeout 20 xdotool search --sync --name '^test$' >/dev/null ||
    fail "no window titled test on Xwayland"
sleep 1
stop_weston
wait_for_exit 10 || hung "the program still runs 10 s after the compositor under Xwayland ended"
[ "$exit_status" -eq 1 ] || fail "Xwayland: exit status $exit_status"
[ "$(told)" = "$lost_line" ] || fail "Xwayland: told '$(told)', not '$lost_line'"

# 5. The compositor dies as the window opens: the program's own protocol log (WAYLAND_DEBUG) tells
#    when it made its first surface; the window it waits for comes after a pause (SDL's start-up,
#    about 0.4 s here), and the compositor is frozen at that first surface, read from the log as it
#    is written, so that it answers nothing more, then killed. Where it had answered the window's
#    configure by then (the log shows the event), the window was open: that is scenario 3 again.
opening_cut=""
for attempt in 1 2 3; do
    start_weston
    rm -f "$logs/frozen"
    (cd "$scratch" && exec env SDL_VIDEODRIVER=wayland WAYLAND_DEBUG=client "$program" >"$logs/app.out" \
        2> >(tee -p "$logs/app.err" | { grep -q -m 1 'create_surface' && kill -STOP "$weston_pid" && : >"$logs/frozen"; })) &
    app_pid=$!
    end=$((SECONDS + 30))
    until [ -e "$logs/frozen" ]; do
        [ "$SECONDS" -lt "$end" ] || fail "the program made no surface on the compositor in 30 s"
        sleep 0.05
    done
    sleep 1
    kill -KILL "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=""
    wait_for_exit 10 || hung "the program still runs 10 s after the compositor died as its window opened"
    end=$((SECONDS + 10))  # the log's last lines pass through tee after the program has ended
    until [ "$(told)" = "$lost_line" ] || [ "$SECONDS" -ge "$end" ]; do sleep 0.1; done
    [ "$exit_status" -eq 1 ] || fail "compositor's death at the start: exit status $exit_status"
    [ "$(told)" = "$lost_line" ] || fail "compositor's death at the start: told '$(told)', not '$lost_line'"
    if grep -v -- '->' "$logs/app.err" | grep -q 'xdg_surface@[0-9]*\.configure('; then
        echo "attempt $attempt: the compositor had answered the window before it froze; again"
        continue
    fi
    opening_cut=yes
    break
done
[ -n "$opening_cut" ] || fail "in 3 attempts the compositor answered the window before it froze: its death as the window opens went untested"
pass "wayland end-to-end"
