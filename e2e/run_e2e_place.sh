#!/usr/bin/env bash
# Starts the real program under a private Xvfb at a place given on the command line, saves with P
# and through the "save" dialog, and checks that each save printed one line on standard output
# naming its file and the very options it was started with; then shows that the line, given to
# --render, writes a picture without the display. Escape ends the program with status 0.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program="$1"
source_dir="$2"

work=$(mktemp -d)
logs=$(mktemp -d)
xvfb_pid=""; app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work" "$logs"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
cd "$work"
start_display "$logs"

place="--formula julia --centre 0.25,-0.125 --scale 1.5 --julia 0.285,0.01 --palette 0,0,0/255,128,0/0,90,255"
# shellcheck disable=SC2086  # the place is a list of words
"$program" $place --seed 9 >"$logs/out" 2>"$logs/err" &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
xdotool windowfocus --sync "$win" || true

point_at() {
    xdotool mousemove_relative -- -3000 -3000; sleep 0.2
    xdotool mousemove_relative -- "$1" "$2"; sleep 0.2
}
click() {
    point_at "$1" "$2"
    xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.3
}
tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.3; }
wait_for_lines() {
    for _ in $(seq 30); do [ "$(wc -l <"$logs/out")" -ge "$1" ] && return; sleep 0.2; done
    fail "expected $1 lines on standard output, got: $(cat "$logs/out")"
}

sleep 2
[ ! -s "$logs/out" ] || fail "printed before any save: $(cat "$logs/out")"

# P: the numbered name and the place it was started at.
tap p
wait_for_lines 1
[ "$(sed -n 1p "$logs/out")" = "fraktal.bmp: $place" ] || fail "the line for P: $(sed -n 1p "$logs/out")"
[ -s fraktal.bmp ] || fail "P saved nothing"

# "save" in "navigate", a name typed, "OK": the dialog's save prints its line too.
click 685 60
sleep 1
xdotool type --delay 150 "second"
sleep 0.5
click 555 422
wait_for_lines 2
[ "$(sed -n 2p "$logs/out")" = "second.bmp: $place" ] || fail "the line for the dialog: $(sed -n 2p "$logs/out")"
[ -s second.bmp ] || fail "the dialog saved nothing"

tap Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(wc -l <"$logs/out")" -eq 2 ] || fail "more than the two lines: $(cat "$logs/out")"

# The line, read back by --render with no display at all, gives a picture of the same size.
# shellcheck disable=SC2046
env -u DISPLAY "$program" --render again.bmp --iterations 50 $(sed -n '1s/^fraktal\.bmp: //p' "$logs/out") >/dev/null ||
    fail "--render of the printed line failed"
[ "$(stat -c %s again.bmp)" -eq "$(stat -c %s fraktal.bmp)" ] || fail "--render gave another size"
echo "end-to-end place line: all checks passed"
