#!/usr/bin/env bash
# End to end at a person's pace on the real program under a private Xvfb: clicks a person makes
# quickly one after another are taken as they are meant, however fast the program draws.
#  1. A click on "navigate", then 150 ms later on "julia" in "fraktals": the formula switches
#     (the picture left of the tool windows changes from the Mandelbrot set to a Julia set).
#  2. In the file dialog, a double click with 150 ms between its clicks on a folder enters it:
#     a name typed then and "OK" save the picture inside that folder.
# Escape then ends the program with status 0. Usage: human_time.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
# One folder that sorts right after "..": the dialog lists "..\", "aaa\", "bmps\", "textstyles\".
mkdir "$scratch/aaa"
start_in "$scratch"

# 1. Let the start view settle, then click "navigate" (an empty spot right of "save") and, 150 ms
#    after that press, "julia" in "fraktals". One xdotool call keeps the gap as written.
settle
shot before
read -r nx ny < <(place navigate 90 60)
read -r jx jy < <(button julia)
point_at "$nx" "$ny"
xdotool mousedown 1 sleep 0.1 mouseup 1 sleep 0.02 \
        mousemove_relative -- $((jx - nx)) $((jy - ny)) sleep 0.03 mousedown 1 sleep 0.1 mouseup 1
sleep 2
shot after
share=$(changed_share before after "$kPicture")
echo "share of the picture changed by the formula switch: $share"
# A still-refining Mandelbrot picture changes in a few boundary pixels; a new formula everywhere.
more_than "$share" 0.2 || fail "the formula did not switch: only $share of the picture changed"

# 2. "save" opens the file dialog; a double click on "aaa\" (item 2 of the list) with 150 ms
#    between its presses enters the folder; the name box, a name and "OK" save there. Had the
#    double click only selected the folder, "OK" would enter it and save nothing.
click save
sleep 1
read -r ax ay < <(list_item 2)
point_at "$ax" "$ay"
xdotool mousedown 1 sleep 0.08 mouseup 1 sleep 0.07 mousedown 1 sleep 0.1 mouseup 1
sleep 0.6
click "name box"
type_text inner
click OK
wait_for_file aaa/inner.bmp || fail "the double click did not enter aaa: saved $(find . -name 'inner*')"
check_bmp aaa/inner.bmp

# 3. Escape ends the program with status 0.
quit
pass "end-to-end (human time)"
