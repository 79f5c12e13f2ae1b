# shellcheck shell=bash
# The end-to-end scripts' shared steps, sourced by each: a private Xvfb, the program started in a
# scratch folder, a person's hand on its pointer and keys (the program's own pointer, buttons
# found by name), screenshots and their checks, and the quit that must end with status 0.
# Owns the scratch folder ($scratch), the folder of logs and screenshots ($logs), and the
# processes it starts (Xvfb, the program): only those are ended, by their process ids.
set -euo pipefail

scratch=$(mktemp -d)  # the program's working folder, or the place to make one
logs=$(mktemp -d)     # the display's files, the program's output, screenshots
xvfb_pid=""
app_pid=""
win=""
program_args=()       # words start_program gives the program (its command line)

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "$1: all checks passed"; }

# Ends what this script started, by pid, and removes its folders. KEEP=1 keeps the logs and shots.
cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        for _ in $(seq 20); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$app_pid" 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    chmod -R u+w "$scratch" 2>/dev/null || true  # read-only data installed by a test
    rm -rf "$scratch"
    if [ -n "${KEEP:-}" ]; then echo "logs and screenshots kept in $logs" >&2; else rm -rf "$logs"; fi
}
trap cleanup EXIT

# parse_args PROGRAM SOURCE_DIR: the arguments every scenario is registered with.
parse_args() {
    local usage
    usage="usage: $(basename "$0") path-to-fraktal source-folder"
    program=$(realpath "${1:?$usage}")
    source_dir=$(realpath "${2:?$usage}")
}

# copy_data FOLDER: the art and text style the program loads from its working folder.
copy_data() { cp -r "$source_dir/bmps" "$source_dir/textstyles" "$1/"; }

# ---- Display and program -------------------------------------------------------------------

# Xvfb on a free display number (it writes the number to fd 3); exports DISPLAY. The root is black
# (-br) whatever the server's default: a window that was never drawn must not pass for a picture
# by showing the root's black-and-white weave behind it.
start_display() {
    local number=""
    Xvfb -displayfd 3 -br -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        number=$(tr -d '[:space:]' <"$logs/display" 2>/dev/null || true)
        [ -n "$number" ] && break
        sleep 0.2
    done
    [ -n "$number" ] || fail "Xvfb did not start"
    export DISPLAY=":$number"
}

# The window system goes away under the running program.
stop_display() {
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}

# start_program PROGRAM [FOLDER [STDOUT [STDERR]]]: starts PROGRAM with $program_args in FOLDER
# (default: the current one), output to $logs/app.log unless named, and waits for its window titled
# "test" ($win).
start_program() {
    local folder="${2:-.}" out="${3:-$logs/app.log}" err="${4:-}"
    [ -n "$xvfb_pid" ] || start_display
    if [ -n "$err" ]; then
        (cd "$folder" && exec "$1" "${program_args[@]}" >"$out" 2>"$err") &
    else
        (cd "$folder" && exec "$1" "${program_args[@]}" >"$out" 2>&1) &
    fi
    app_pid=$!
    win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
    xdotool windowfocus --sync "$win" || true
}

# start_in FOLDER: the program from $program with its data copied into FOLDER, which it runs in.
start_in() {
    copy_data "$1"
    cd "$1"
    start_program "$program"
}

window_size() { xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# wait_for_exit SECONDS: true when the program ended within SECONDS; its status in $exit_status.
wait_for_exit() {
    local tenths=$(($1 * 10))
    exit_status=""
    for _ in $(seq "$tenths"); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && return 1
    exit_status=0
    wait "$app_pid" || exit_status=$?
    app_pid=""
}

# hung MESSAGE: the program outlived what should have ended it. Every thread's stack (gdb) goes to
# the log before the failure, so a rare hang shows where it waited; cleanup then ends the program.
hung() {
    if [ -n "$app_pid" ] && command -v gdb >/dev/null; then
        timeout 60 gdb -p "$app_pid" -batch -nx -ex 'info threads' -ex 'thread apply all bt' \
            >"$logs/backtrace.txt" 2>&1 || true
        echo "the program's threads as it hung (gdb):" >&2
        grep -E '^(Thread|#)' "$logs/backtrace.txt" >&2 || tail -5 "$logs/backtrace.txt" >&2
    fi
    fail "$@"
}

# quit [LABEL]: Escape must end the program with status 0.
quit() {
    local label="${1:+$1: }"
    tap Escape
    wait_for_exit 10 || hung "${label}the program still runs 10 s after Escape"
    [ "$exit_status" -eq 0 ] || fail "${label}exit status $exit_status"
}

# ---- A person's hand -----------------------------------------------------------------------
# The program's pointer is its own, moved only by relative motion: a large move up and left
# clamps it to the top-left corner, and a move from there puts it at a known spot.

# Where things are on the 800 x 600 screen, as app/toolwindows.cpp and toolkit/filedialog.cpp
# lay them out (change them together): "navigate" at (800 - 150, 0), 150 x 180; "fraktals" 20
# pixels below it at (800 - 160, 180 + 20); the file dialog, 400 x 280, centred at (200, 160).
declare -A kWindowAt=([navigate]="650 0" [fraktals]="640 200" [dialog]="200 160")
# Buttons by caption: window, then x, y, width and height inside it.
declare -A kButton=(
    [save]="navigate 10 50 50 20"
    ["zoom in"]="navigate 10 100 100 20"
    ["zoom out"]="navigate 10 130 100 20"
    [mandelbrot]="fraktals 10 50 100 20"
    [velorine]="fraktals 10 80 100 20"
    [julia]="fraktals 10 110 100 20"
    [polynom]="fraktals 10 140 100 20"
    [recalculate]="fraktals 10 190 120 20"
    ["random colors"]="fraktals 10 220 120 20"
    [OK]="dialog 330 250 50 25"
    ["name box"]="dialog 10 250 310 15"
)
# The file dialog's list: at (10, 40) in the dialog, rows 16 pixels high.
kListTop=40
kRowHeight=16

# place WINDOW X Y: prints the screen position of a point given inside a window.
place() {
    local wx wy
    read -r wx wy <<<"${kWindowAt[$1]:?no window named $1}"
    echo "$((wx + $2)) $((wy + $3))"
}

# button NAME: prints the screen position of the button's centre.
button() {
    local window x y w h
    read -r window x y w h <<<"${kButton[$1]:?no button named $1}"
    place "$window" $((x + w / 2)) $((y + h / 2))
}

# list_item N: prints the screen position of the dialog list's item N (1 is "..\").
list_item() { place dialog 60 $((kListTop + kRowHeight * ($1 - 1) + kRowHeight / 2)); }

point_at() {
    xdotool mousemove_relative -- -3000 -3000; sleep 0.2
    xdotool mousemove_relative -- "$1" "$2"; sleep 0.2
}

click_at() {
    point_at "$1" "$2"
    xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.3
}

# click NAME: presses and releases the named button.
click() {
    local x y
    read -r x y < <(button "$1")
    click_at "$x" "$y"
}

click_item() {
    local x y
    read -r x y < <(list_item "$1")
    click_at "$x" "$y"
}

# tap KEY: a key held for 100 ms, as a person presses it.
tap() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.3; }

type_text() { xdotool type --delay 150 "$1"; sleep 0.5; }

# type_text_stalled TEXT: types at the same speed while the program is stopped for 0.3 s at a time,
# as on a machine too busy to run it: the presses and releases of several keys come between two of
# its frames. The stopping ends by itself after 15 s whatever happens to this script.
type_text_stalled() {
    (for _ in $(seq 40); do
        kill -STOP "$app_pid" 2>/dev/null || exit 0
        sleep 0.3
        kill -CONT "$app_pid" 2>/dev/null || exit 0
        sleep 0.05
    done) &
    local stopper=$!
    xdotool type --delay 150 "$1"
    kill "$stopper" 2>/dev/null || true
    wait "$stopper" 2>/dev/null || true
    kill -CONT "$app_pid" 2>/dev/null || true
    sleep 0.5
}

# The pointer (its marker and read-out) parked right of the picture area, and time to fill in.
settle() { point_at 610 580; sleep 4; }

# ---- Screenshots and files -----------------------------------------------------------------
# Images are named as shots ("start" is $logs/start.png) or given as paths (anything with "." or "/").

image() { case "$1" in */* | *.*) echo "$1" ;; *) echo "$logs/$1.png" ;; esac; }

shot() { import -window "$win" "$(image "$1")"; }

# The picture away from the overlay (top left, with the notice rows 0 to 63) and the tool windows
# (from x 640): 600 x 500 from (0, 90).
# shellcheck disable=SC2034  # used by the scripts
kPicture="600x500+0+90"

size_of() { identify -format '%wx%h' "$(image "$1")"; }

pixel() {
    convert "$(image "$1")" -crop "1x1+$2+$3" -depth 8 \
        -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}

# crop IMAGE GEOMETRY OUT: the region as an image of its own.
crop() { convert "$(image "$1")" -crop "$2" +repage "$(image "$3")"; }

# coloured_share IMAGE [GEOMETRY]: the share of pixels that are not black.
coloured_share() {
    convert "$(image "$1")" ${2:+-crop "$2" +repage} -fill white +opaque black -colorspace gray \
        -format '%[fx:mean]' info:
}

# differing_pixels A B [FUZZ]: how many pixels of two images of one size differ by more than FUZZ.
differing_pixels() {
    compare -metric AE -fuzz "${3:-0}" "$(image "$1")" "$(image "$2")" null: 2>&1 || true
}

# changed_share A B GEOMETRY [FUZZ]: the share of the region's pixels that differ by more than
# FUZZ (default 5 %), as a number from 0 to 1.
changed_share() {
    local w h n
    crop "$1" "$3" "$logs/.region-a.png"
    crop "$2" "$3" "$logs/.region-b.png"
    n=$(differing_pixels "$logs/.region-a.png" "$logs/.region-b.png" "${4:-5%}")
    IFS=x+ read -r w h _ <<<"$3"
    awk -v n="$n" -v a=$((w * h)) 'BEGIN { printf "%.4f", n / a }'
}

more_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# escaped_changed A B GEOMETRY: "CHANGED OF" for the region: OF pixels are coloured in A (points
# that escaped: painted, they keep their colour until the picture moves), and B shows CHANGED of
# them otherwise. The picture filling in only colours black pixels, so it changes nothing here,
# however fast or slow the program runs.
escaped_changed() {
    local a="$logs/.escaped-a.png" b="$logs/.escaped-b.png" mask="$logs/.escaped-mask.png"
    crop "$1" "$3" "$a"
    crop "$2" "$3" "$b"
    convert "$a" -fill white +opaque black "$mask"
    convert "$a" "$b" -compose difference -composite -fill white +opaque black "$mask" -compose multiply \
        -composite -format '%[fx:round(mean*w*h)] ' info:
    convert "$mask" -format '%[fx:round(mean*w*h)]\n' info:
}

# changed_share_of_escaped A B GEOMETRY: CHANGED / OF of escaped_changed, from 0 to 1 (0 when none
# is coloured).
changed_share_of_escaped() {
    local changed of
    read -r changed of < <(escaped_changed "$@")
    awk -v n="$changed" -v a="$of" 'BEGIN { printf "%.4f", (a > 0 ? n / a : 0) }'
}

# The program's pointer marker (a 5 x 5 box of 100,0,255) centred on X, Y of image IMAGE.
marker_at() {
    [ "$(pixel "$1" "$2" "$3")" = "100,0,255" ] && [ "$(pixel "$1" $(($2 - 2)) $(($3 - 2)))" = "100,0,255" ] &&
        [ "$(pixel "$1" $(($2 + 2)) $(($3 + 2)))" = "100,0,255" ]
}

# shot_at NAME X Y [SECONDS]: the window's shot once its pointer marker is at X, Y: the program has
# taken every move sent before. Fails after SECONDS (default 30) of shots without it.
shot_at() {
    local end=$((SECONDS + ${4:-30}))
    until shot "$1" && marker_at "$1" "$2" "$3"; do
        [ "$SECONDS" -lt "$end" ] || fail "the pointer did not reach $2,$3 within ${4:-30} s (shot $1)"
        sleep 0.2
    done
}

# wait_for_file FILE [SECONDS]: true when FILE appears with content within SECONDS (default 20).
wait_for_file() {
    local end=$((SECONDS + ${2:-20}))
    until [ -s "$1" ]; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}

# check_bmp FILE: a 24-bit, 800 x 600 BMP (the picture as the program saves it).
check_bmp() {
    local w h
    [ "$(head -c 2 "$1")" = "BM" ] || fail "$1 is not a BMP"
    [ "$(stat -c %s "$1")" -eq 1440054 ] || fail "$1 has size $(stat -c %s "$1")"
    read -r w h < <(od -A n -t d4 -j 18 -N 8 "$1")
    [ "$w" -eq 800 ] && [ "$h" -eq 600 ] || fail "$1 is ${w}x${h}"
    [ "$(od -A n -t u2 -j 28 -N 2 "$1" | tr -d ' ')" -eq 24 ] || fail "$1 is not 24-bit"
}
