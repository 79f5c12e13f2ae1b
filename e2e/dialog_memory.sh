#!/usr/bin/env bash
# The real program's memory over many file dialog sessions, under a private Xvfb: each session
# opens the dialog with "save", enters a folder with more pictures than a list holds, scrolls
# down it and cancels with Escape. Reports the resident memory at start, after three sessions
# (the dialog's backdrop picture and the allocator's first growth are in by then) and after the
# last, and the peak. Fails when the last is more than 4 MB (two backdrop pictures) above the
# third, or the peak is over 80 MB. Usage: dialog_memory.sh path-to-fraktal source-folder [SESSIONS]
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
sessions="${3:-20}"
[ "$sessions" -gt 3 ] || fail "give more than 3 sessions"

# The dialog's list starts "..\", "bmps\", "many\", "textstyles\".
mkdir "$scratch/many"
for i in $(seq -w 0 1199); do : >"$scratch/many/f$i.bmp"; done
start_in "$scratch"

status_kb() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$app_pid/status"; }

session() {
    click save
    sleep 0.3
    click_item 3            # pick "many\" (the list takes the focus from the name box) ...
    tap Return              # ... and enter it: a full list of 1000 items
    sleep 0.3
    point_at 300 300
    for _ in 1 2 3 4 5; do xdotool click 5; sleep 0.1; done
    tap Escape              # cancel
    sleep 0.3
}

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

quit
pass "dialog memory"
