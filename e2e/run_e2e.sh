#!/usr/bin/env bash
# Starts the real program under a private Xvfb, checks its window, drives it with xdotool
# (formula and zoom buttons, the P key, the save dialog), checks the screenshot and the saved
# files, and ends it with Escape, which must give status 0.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program="$1"
source_dir="$2"

work=$(mktemp -d)
xvfb_pid=""; app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program loads its art relative to the working folder and saves pictures there.
cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
cd "$work"

# A private display: Xvfb picks a free number and writes it to fd 3.
start_display "$work"

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = "800x600" ] || fail "client size is $size, not 800x600"
xdotool windowfocus --sync "$win" || true

# Pixel helpers on a screenshot of the window.
shot() { import -window "$win" "$1"; }
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:; }
coloured_fraction() { convert "$1" -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:; }

# The program's pointer is moved only by relative motion: push it into the top-left corner first.
point_at() {
    xdotool mousemove_relative -- -3000 -3000; sleep 0.2
    xdotool mousemove_relative -- "$1" "$2"; sleep 0.2
}
click() {
    point_at "$1" "$2"
    xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.3
}
tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.3; }

# 1. The start view fills in: the main cardioid is black, the outside coloured.
point_at 30 580
sleep 4
shot start.png
[ "$(pixel start.png 347 300)" = "0,0,0" ] || fail "interior pixel is $(pixel start.png 347 300)"
frac=$(coloured_fraction start.png)
awk -v f="$frac" 'BEGIN { exit !(f > 0.05) }' || fail "only $frac of the picture is coloured"

# 2. A formula button ("julia" in "fraktals") and "zoom in" in "navigate".
click 700 320
sleep 2
click 710 110
sleep 2
shot after-buttons.png
cmp -s start.png after-buttons.png && fail "the buttons changed nothing on screen"

# 3. P saves fraktal.bmp, a 24-bit 800 x 600 picture.
tap p
for _ in $(seq 20); do [ -s fraktal.bmp ] && break; sleep 0.2; done
[ -s fraktal.bmp ] || fail "P saved no fraktal.bmp"
check_bmp() {
    [ "$(head -c 2 "$1")" = "BM" ] || fail "$1 is not a BMP"
    [ "$(stat -c %s "$1")" -eq 1440054 ] || fail "$1 has size $(stat -c %s "$1")"
    read -r w h < <(od -A n -t d4 -j 18 -N 8 "$1")
    [ "$w" -eq 800 ] && [ "$h" -eq 600 ] || fail "$1 is ${w}x${h}"
    [ "$(od -A n -t u2 -j 28 -N 2 "$1" | tr -d ' ')" -eq 24 ] || fail "$1 is not 24-bit"
}
check_bmp fraktal.bmp

# 4. "save" opens the file dialog; the name box has the focus; "OK" saves under the typed name.
click 685 60
sleep 1
xdotool type --delay 120 "chosen"
sleep 0.5
click 555 422
for _ in $(seq 20); do [ -s chosen.bmp ] && break; sleep 0.2; done
[ -s chosen.bmp ] || fail "the save dialog wrote no chosen.bmp ($(ls))"
check_bmp chosen.bmp

# 5. Escape ends the program with status 0.
tap Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "end-to-end: all checks passed"
