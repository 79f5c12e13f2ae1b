#!/usr/bin/env bash
# The real program's memory over many file dialog sessions, under a private Xvfb: each session
# opens the dialog with "save", enters a folder with more pictures than a list holds, scrolls
# down it and cancels with Escape. Reports the resident memory at start, after three sessions
# (the dialog's backdrop picture and the allocator's first growth are in by then) and after the
# last, and the peak. Fails when the last is more than 4 MB (two backdrop pictures) above the
# third, or the peak is over 80 MB. Usage: dialog_memory.sh PROGRAM SOURCE_DIR [SESSIONS]
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program=$(realpath "$1")
source_dir=$(realpath "$2")
sessions="${3:-20}"

work=$(mktemp -d)
xvfb_pid=""; app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
mkdir "$work/many"
for i in $(seq -w 0 1199); do : >"$work/many/f$i.bmp"; done
cd "$work"

start_display "$work"

"$program" >"$work/app.log" 2>&1 &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
xdotool windowfocus --sync "$win" || true

# The program's pointer is moved only by relative motion: push it into the top-left corner first.
point_at() {
    xdotool mousemove_relative -- -3000 -3000; sleep 0.1
    xdotool mousemove_relative -- "$1" "$2"; sleep 0.1
}
click() {
    point_at "$1" "$2"
    xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.2
}
tap() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.2; }
status_kb() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$app_pid/status"; }

# The dialog's list starts "..\", "bmps\", "many\", "textstyles\"; item 3 sits at y 240.
session() {
    click 685 60            # "save" in "navigate"
    sleep 0.3
    click 260 240           # pick "many\" (the list takes the focus from the name box) ...
    tap Return              # ... and enter it: a full list of 1000 items
    sleep 0.3
    point_at 300 300
    for _ in 1 2 3 4 5; do xdotool click 5; sleep 0.1; done
    tap Escape              # cancel
    sleep 0.3
}

[ "$sessions" -gt 3 ] || fail "give more than 3 sessions"
sleep 2
start=$(status_kb VmRSS)
for _ in 1 2 3; do session; done
settled=$(status_kb VmRSS)
for _ in $(seq 4 "$sessions"); do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the sessions"
    session
done
last=$(status_kb VmRSS)
peak=$(status_kb VmHWM)
echo "dialog memory: start ${start} kB, after 3 sessions ${settled} kB, after ${sessions} ${last} kB, peak ${peak} kB"
[ "$last" -le $((settled + 4096)) ] || fail "resident memory grew from ${settled} kB to ${last} kB"
[ "$peak" -le $((80 * 1024)) ] || fail "peak resident memory ${peak} kB is over 80 MB"

tap Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "dialog memory: all checks passed"
