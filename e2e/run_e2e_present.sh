#!/usr/bin/env bash
# The frame on screen across window resizes and hiding: the program draws straight into the window's
# pixels where it can, takes pixels of its own while the window is too small, and presents only what
# changed from frame to frame, except where the window's contents were lost. Starts the real program
# under a private Xvfb, resizes its window larger, smaller and back, hides and shows it again, and
# checks each screenshot: the picture at the top-left, black beyond it, and the program still
# answering keys (Escape, status 0).
# Usage: run_e2e_present.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
start_in "$scratch"

picture_shown() {  # picture_shown SHOT WIDTH HEIGHT: the start view's picture in the top-left part
    [ "$(pixel "$1" 347 300)" = "0,0,0" ] || fail "$1: interior pixel is $(pixel "$1" 347 300)"
    local share
    share=$(coloured_share "$1" "${2}x${3}+0+0")
    more_than "$share" 0.05 || fail "$1: only $share of the picture is coloured"
}
resize() { xdotool windowsize "$win" "$1" "$2"; sleep 1.5; }

xdotool windowmove "$win" 0 0  # room to grow inside the 1024 x 768 display
sleep 3
shot start
picture_shown start 800 600

# Larger than the screen: the screen at the top-left, black beyond it.
resize 900 700
shot larger
[ "$(size_of larger)" = "900x700" ] || fail "window is $(size_of larger) after growing"
picture_shown larger 800 600
[ "$(coloured_share larger 100x700+800+0)" = "0" ] || fail "right of the screen is not black"
[ "$(coloured_share larger 900x100+0+600)" = "0" ] || fail "below the screen is not black"

# Smaller than the screen: its top-left part.
resize 640 480
shot smaller
[ "$(size_of smaller)" = "640x480" ] || fail "window is $(size_of smaller) after shrinking"
picture_shown smaller 640 480

# Back to the screen's size: the whole frame again.
resize 800 600
shot back
picture_shown back 800 600

# Hidden and shown again: the window system kept nothing of it, and the steady frames change only
# a line or two, so the whole frame must be presented again: the picture as it was before hiding,
# which nothing but the program's own frame can show (a black window, or the root behind it,
# differs from it wherever the picture is coloured). Then the program still answers keys.
shot before-hiding
xdotool windowunmap --sync "$win"
sleep 1
xdotool windowmap --sync "$win"
sleep 1.5
shot shown
picture_shown shown 800 600
share=$(changed_share before-hiding shown "$kPicture")
echo "share of the picture that differs after hiding and showing: $share"
more_than 0.05 "$share" || fail "shown again, $share of the picture differs from the frame before hiding: it was not presented"
quit
pass "present end-to-end"
