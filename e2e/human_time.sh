#!/usr/bin/env bash
# End to end at a person's pace on the real program under a private Xvfb: clicks a person makes
# quickly one after another are taken as they are meant, however fast the program draws.
#  1. A click on "navigate", then 150 ms later on "julia" in "fraktals": the formula switches
#     (the picture left of the tool windows changes from the Mandelbrot set to a Julia set).
#  2. In the file dialog, a double click with 150 ms between its clicks on a folder enters it:
#     a name typed then and "OK" save the picture inside that folder.
# Escape then ends the program with status 0.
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

# The art, the text style and one folder that sorts right after "..": the dialog lists
# "..\", "aaa\", "bmps\", "textstyles\".
cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
mkdir "$work/aaa"
cd "$work"

start_display "$work"

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
xdotool windowfocus --sync "$win" || true

shot() { import -window "$win" "$1"; }
# The picture without the overlay (top left) and the tool windows (right): 600 x 500 from (0, 90).
picture() { convert "$1" -crop 600x500+0+90 +repage "$2"; }
# Share of the pixels that differ between two pictures of the same size.
changed_fraction() {
    local n
    n=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    awk -v n="$n" 'BEGIN { printf "%.4f", n / (600 * 500) }'
}

# The program's pointer is moved only by relative motion: push it into the top-left corner first.
point_at() {
    xdotool mousemove_relative -- -3000 -3000; sleep 0.2
    xdotool mousemove_relative -- "$1" "$2"; sleep 0.2
}
click() {
    point_at "$1" "$2"
    xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.4
}

# 1. Let the start view settle, then click "navigate" (an empty spot right of "save") and, 150 ms
#    after that press, "julia" in "fraktals". One xdotool call keeps the gap as written.
point_at 30 580
sleep 4
shot before.png
point_at 740 60
xdotool mousedown 1 sleep 0.1 mouseup 1 sleep 0.02 \
        mousemove_relative -- -40 260 sleep 0.03 mousedown 1 sleep 0.1 mouseup 1
sleep 2
shot after.png
picture before.png before-picture.png
picture after.png after-picture.png
frac=$(changed_fraction before-picture.png after-picture.png)
echo "share of the picture changed by the formula switch: $frac"
# A still-refining Mandelbrot picture changes in a few boundary pixels; a new formula everywhere.
awk -v f="$frac" 'BEGIN { exit !(f > 0.2) }' || fail "the formula did not switch: only $frac of the picture changed"

# 2. "save" opens the file dialog; a double click on "aaa\" (item 2 of the list) with 150 ms
#    between its presses enters the folder; the name box, a name and "OK" save there. Had the
#    double click only selected the folder, "OK" would enter it and save nothing.
click 685 60
sleep 1
point_at 260 224
xdotool mousedown 1 sleep 0.08 mouseup 1 sleep 0.07 mousedown 1 sleep 0.1 mouseup 1
sleep 0.6
click 500 418
xdotool type --delay 120 "inner"
sleep 0.5
click 555 422
for _ in $(seq 20); do [ -s aaa/inner.bmp ] && break; sleep 0.2; done
[ -s aaa/inner.bmp ] || fail "the double click did not enter aaa: saved $(find . -name 'inner*')"
[ "$(head -c 2 aaa/inner.bmp)" = "BM" ] || fail "aaa/inner.bmp is not a BMP"

# 3. Escape ends the program with status 0.
xdotool keydown Escape; sleep 0.15; xdotool keyup Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "end-to-end (human time): all checks passed"
