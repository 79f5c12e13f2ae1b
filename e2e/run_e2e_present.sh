#!/usr/bin/env bash
# The frame on screen across window resizes: the program draws straight into the window's pixels
# where it can, and takes pixels of its own while the window is too small. Starts the real program
# under a private Xvfb, resizes its window larger, smaller and back, and checks each screenshot: the
# picture at the top-left, black beyond it, and the program still answering keys (Escape, status 0).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program="$1"
source_dir="$2"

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
cd "$work"

start_display "$work"

"$program" >"$work/app.log" 2>&1 &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "no window titled test"
xdotool windowfocus --sync "$win" || true

shot() { import -window "$win" "$1"; }
size_of() { identify -format '%wx%h' "$1"; }
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:; }
coloured_fraction() {  # coloured_fraction FILE GEOMETRY
    convert "$1" -crop "$2" +repage -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:
}
picture_shown() {  # picture_shown FILE WIDTH HEIGHT: the start view's picture in the top-left part
    [ "$(pixel "$1" 347 300)" = "0,0,0" ] || fail "$1: interior pixel is $(pixel "$1" 347 300)"
    local f
    f=$(coloured_fraction "$1" "${2}x${3}+0+0")
    awk -v f="$f" 'BEGIN { exit !(f > 0.05) }' || fail "$1: only $f of the picture is coloured"
}
resize() { xdotool windowsize "$win" "$1" "$2"; sleep 1.5; }

xdotool windowmove "$win" 0 0  # room to grow inside the 1024 x 768 display
sleep 3
shot start.png
picture_shown start.png 800 600

# Larger than the screen: the screen at the top-left, black beyond it.
resize 900 700
shot larger.png
[ "$(size_of larger.png)" = "900x700" ] || fail "window is $(size_of larger.png) after growing"
picture_shown larger.png 800 600
[ "$(coloured_fraction larger.png 100x700+800+0)" = "0" ] || fail "right of the screen is not black"
[ "$(coloured_fraction larger.png 900x100+0+600)" = "0" ] || fail "below the screen is not black"

# Smaller than the screen: its top-left part.
resize 640 480
shot smaller.png
[ "$(size_of smaller.png)" = "640x480" ] || fail "window is $(size_of smaller.png) after shrinking"
picture_shown smaller.png 640 480

# Back to the screen's size: the whole frame again, and the program still answers keys.
resize 800 600
shot back.png
picture_shown back.png 800 600
xdotool keydown Escape; sleep 0.15; xdotool keyup Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "present end-to-end: all checks passed"
