#!/usr/bin/env bash
# The program as a person first meets it, under a private Xvfb: its window, the start view filling
# in, a formula button and "zoom in", the P key, the save dialog, and Escape, which must give
# status 0. Usage: run_e2e.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
start_in "$scratch"
[ "$(window_size)" = "800x600" ] || fail "client size is $(window_size), not 800x600"

# 1. The start view fills in: the main cardioid is black, the outside coloured.
settle
shot start
[ "$(pixel start 347 300)" = "0,0,0" ] || fail "interior pixel is $(pixel start 347 300)"
share=$(coloured_share start)
more_than "$share" 0.05 || fail "only $share of the picture is coloured"

# 2. A formula button and a zoom button: a Julia set, closer, in place of the Mandelbrot set. The
#    picture area leaves out the overlay and the tool windows, which change with every frame.
click julia
sleep 2
click "zoom in"
sleep 2
shot after-buttons
share=$(changed_share start after-buttons "$kPicture")
echo "share of the picture changed by the buttons: $share"
more_than "$share" 0.2 || fail "the buttons changed only $share of the picture"

# 3. P saves fraktal.bmp, a 24-bit 800 x 600 picture.
tap p
wait_for_file fraktal.bmp || fail "P saved no fraktal.bmp"
check_bmp fraktal.bmp

# 4. "save" opens the file dialog; the name box has the focus; "OK" saves under the typed name.
click save
sleep 1
type_text chosen
click OK
wait_for_file chosen.bmp || fail "the save dialog wrote no chosen.bmp ($(ls))"
check_bmp chosen.bmp

# 5. Escape ends the program with status 0.
quit
pass "end-to-end"
