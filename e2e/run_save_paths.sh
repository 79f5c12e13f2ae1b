#!/usr/bin/env bash
# Starts the real program under a private Xvfb in a folder one level below a scratch folder, types
# "../x" into the save dialog and confirms: nothing may be written above the working folder, the
# refusal is told on screen for about three seconds, and the program goes on (P still saves,
# Escape ends it with status 0).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program="$1"
source_dir="$2"

scratch=$(mktemp -d)   # holds only the working folder: anything else here escaped it
logs=$(mktemp -d)
xvfb_pid=""; app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch" "$logs"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$scratch/work"
mkdir "$work"
cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
cd "$work"

start_display "$logs"

"$program" >"$logs/app.log" 2>&1 &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
xdotool windowfocus --sync "$win" || true

shot() { import -window "$win" "$logs/$1"; }
# Number of pure white pixels in a rectangle of a screenshot.
white_in() { convert "$logs/$1" -crop "$2" +repage -fill black +opaque white -colorspace gray -format '%[fx:round(mean*w*h)]' info:; }
point_at() {
    xdotool mousemove_relative -- -3000 -3000; sleep 0.2
    xdotool mousemove_relative -- "$1" "$2"; sleep 0.2
}
click() {
    point_at "$1" "$2"
    xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.3
}
tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.3; }
listing() { (cd "$scratch" && find . -mindepth 1 -not -path './work/bmps*' -not -path './work/textstyles*' | sort | tr '\n' ' '); }

sleep 2
before=$(listing)
[ "$before" = "./work " ] || fail "unexpected start: $before"

# "save" in "navigate", then "../x" in the name box and "OK".
click 685 60
sleep 1
xdotool type --delay 150 "../x"
sleep 0.5
click 555 422
sleep 0.3
shot refused.png
# The line below the three status lines (rows 48 to 63) shows the refusal.
awk -v f="$(white_in refused.png 300x16+0+48)" 'BEGIN { exit !(f >= 10) }' || fail "no notice below the status lines"
after=$(listing)
[ "$after" = "$before" ] || fail "the refused save wrote: $after"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

# The notice is gone after about three seconds.
sleep 3.5
shot later.png
awk -v f="$(white_in later.png 300x16+0+48)" 'BEGIN { exit !(f == 0) }' || fail "the notice stayed"

# The program goes on: P saves in the working folder, Escape ends it with status 0.
tap p
for _ in $(seq 20); do [ -s fraktal.bmp ] && break; sleep 0.2; done
[ -s fraktal.bmp ] || fail "P saved nothing after the refusal"
[ "$(listing)" = "./work ./work/fraktal.bmp " ] || fail "unexpected files: $(listing)"
tap Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "end-to-end save paths: all checks passed"
