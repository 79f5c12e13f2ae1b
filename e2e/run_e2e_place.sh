#!/usr/bin/env bash
# Starts the real program under a private Xvfb at a place given on its command line, saves with P
# and through the "save" dialog, and checks that each save printed one line on standard output
# naming its file and the very options it was started with; then that the line, given to --render
# with no display at all, writes a picture. Escape ends the program with status 0.
# Usage: run_e2e_place.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
place="--formula julia --centre 0.25,-0.125 --scale 1.5 --julia 0.285,0.01 --palette 0,0,0/255,128,0/0,90,255"
read -r -a program_args <<<"$place --seed 9"
copy_data "$scratch"
cd "$scratch"
start_program "$program" . "$logs/out" "$logs/err"

# lines N: true when standard output holds N lines within 6 s.
lines() {
    for _ in $(seq 30); do [ "$(wc -l <"$logs/out")" -ge "$1" ] && return 0; sleep 0.2; done
    return 1
}

sleep 2
[ ! -s "$logs/out" ] || fail "printed before any save: $(cat "$logs/out")"

# P: the numbered name and the place the program was started at.
tap p
lines 1 || fail "P printed nothing: $(cat "$logs/err")"
[ "$(sed -n 1p "$logs/out")" = "fraktal.bmp: $place" ] || fail "the line for P: $(sed -n 1p "$logs/out")"
check_bmp fraktal.bmp

# "save" in "navigate", a name typed, "OK": the dialog's save prints its line too.
click save
sleep 1
type_text "second"
click OK
lines 2 || fail "the dialog's save printed nothing"
[ "$(sed -n 2p "$logs/out")" = "second.bmp: $place" ] || fail "the line for the dialog: $(sed -n 2p "$logs/out")"
check_bmp second.bmp

quit
[ "$(wc -l <"$logs/out")" -eq 2 ] || fail "more than the two lines: $(cat "$logs/out")"

# The line read back by --render, with no display: a picture as the program saves it.
read -r -a again <<<"$(sed -n '1s/^fraktal\.bmp: //p' "$logs/out")"
env -u DISPLAY "$program" --render again.bmp --iterations 50 "${again[@]}" >/dev/null ||
    fail "--render of the printed line failed"
check_bmp again.bmp
pass "end-to-end place line"
