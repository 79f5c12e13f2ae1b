#!/usr/bin/env bash
# Starts the real program under a private Xvfb in a folder one level below a scratch folder, types
# "../x" into the save dialog and confirms: nothing may be written above the working folder, the
# refusal is told on screen for about three seconds, and the program goes on (P still saves,
# Escape ends it with status 0). Usage: run_save_paths.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
# The scratch folder holds only the working folder: anything else there escaped it.
mkdir "$scratch/work"
start_in "$scratch/work"

# Number of pure white pixels in a rectangle of a screenshot.
white_in() { convert "$(image "$1")" -crop "$2" +repage -fill black +opaque white -colorspace gray -format '%[fx:round(mean*w*h)]' info:; }
listing() { (cd "$scratch" && find . -mindepth 1 -not -path './work/bmps*' -not -path './work/textstyles*' | sort | tr '\n' ' '); }
# The line below the three status lines (rows 48 to 63) shows the refusal.
kNoticeLine="300x16+0+48"

sleep 2
before=$(listing)
[ "$before" = "./work " ] || fail "unexpected start: $before"

# "save" in "navigate", then "../x" in the name box and "OK".
click save
sleep 1
type_text "../x"
click OK
sleep 0.3
shot refused
more_than "$(white_in refused "$kNoticeLine")" 9 || fail "no notice below the status lines"
after=$(listing)
[ "$after" = "$before" ] || fail "the refused save wrote: $after"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

# The notice is gone after about three seconds.
sleep 3.5
shot later
! more_than "$(white_in later "$kNoticeLine")" 0 || fail "the notice stayed"

# The program goes on: P saves in the working folder, Escape ends it with status 0.
tap p
wait_for_file fraktal.bmp || fail "P saved nothing after the refusal"
[ "$(listing)" = "./work ./work/fraktal.bmp " ] || fail "unexpected files: $(listing)"
quit
pass "end-to-end save paths"
