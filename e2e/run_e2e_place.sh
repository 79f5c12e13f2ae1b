#!/usr/bin/env bash
# Starts the real program under a private Xvfb at a place given on its command line, saves with P
# and through the "save" dialog (a name typed at a person's speed, then one typed while the program
# is stopped now and then, as on a machine too busy to run it), and checks that each save printed
# one line on standard output naming its file and the very options it was started with; then that
# the line, given to --render with no display at all, writes a picture. Escape ends the program with
# status 0.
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

# The same typed while the program hardly runs: every letter arrives, in order, the doubled one twice.
click save
sleep 1
type_text_stalled "stalled"
click OK
lines 3 || fail "the dialog's save typed while stalled printed nothing"
[ "$(sed -n 3p "$logs/out")" = "stalled.bmp: $place" ] ||
    fail "the line for the dialog typed while stalled: $(sed -n 3p "$logs/out")"
check_bmp stalled.bmp

quit
[ "$(wc -l <"$logs/out")" -eq 3 ] || fail "more than the three lines: $(cat "$logs/out")"

# The line read back by --render, with no display: a picture as the program saves it.
read -r -a again <<<"$(sed -n '1s/^fraktal\.bmp: //p' "$logs/out")"
env -u DISPLAY "$program" --render again.bmp --iterations 50 "${again[@]}" >/dev/null ||
    fail "--render of the printed line failed"
check_bmp again.bmp
pass "end-to-end place line"
