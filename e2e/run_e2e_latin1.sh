#!/usr/bin/env bash
# German letters typed on a German keyboard layout, end to end: the real program under a private
# Xvfb with the layout set to "de", "b", "ä", BackSpace, "a", "ü" typed into the save dialog's name
# box. The box must show the three letters "baü" with the font's own glyphs at their places, and
# "OK" must save "baü.bmp", named in UTF-8 on disk.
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
export LC_ALL=C  # byte-wise text tools: the style file is 8-bit

cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
cd "$work"

start_display "$work"
# A German layout: "ä" and "ü" are keys of their own (the keys right of "L" and of "P"), so the
# program sees real key presses followed by their text, as a user's typing gives it.
setxkbmap de || fail "cannot set the German keyboard layout"

"$program" >"$work/app.log" 2>&1 &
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
tap() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.3; }

# "save" in "navigate" opens the dialog with the focus in the name box.
sleep 1
click 685 60
sleep 1
for key in b adiaeresis BackSpace a udiaeresis; do tap "$key"; done
point_at 600 100  # the pointer marker away from the name box

# The name box's text starts at (210, 410) on the screen. Every lit pixel of the glyphs "b", "a"
# and "ü", cut from the font picture and placed side by side, must be on the screen unchanged.
glyph() {  # prints "x width" of one glyph in the font picture (the style is for a 32 px font)
    awk -v key="$1" -F'(' '
        prev != "" { print prevx, ($2 + 0) / 2 - prevx; prev = "" }
        $1 == key { prev = key; prevx = ($2 + 0) / 2 }
        END { if (prev != "") print prevx, 7 }' "textstyles/Comic Color.txt"
}
pieces=()
total=0
for key in b a "$(printf '\374')"; do
    read -r x w < <(glyph "$key") || fail "no glyph for $(printf %q "$key")"
    [ "$w" -gt 0 ] || fail "glyph $(printf %q "$key") is $w wide"
    convert "textstyles/Comic Color.bmp" -crop "${w}x18+${x}+0" +repage "piece$total.png"
    pieces+=("piece$total.png")
    total=$((total + 1))
done
convert "${pieces[@]}" +append glyphs.png
width=$(identify -format '%w' glyphs.png)
lit=$(convert glyphs.png -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$lit" -gt 50 ] || fail "the glyphs light only $lit pixels"
# A loaded machine may show the last key a few frames late: look again for up to 4 s.
for _ in $(seq 20); do
    import -window "$win" typed.png
    convert typed.png -crop "${width}x18+210+410" +repage shown.png
    convert shown.png \( glyphs.png -transparent black \) -composite expected.png
    differ=$(compare -metric AE shown.png expected.png null: 2>&1 || true)
    [ "$differ" = "0" ] && break
    sleep 0.2
done
[ "$differ" = "0" ] || fail "the name box does not show b, a, ü: $differ pixels differ"

click 555 422
saved=$(printf 'ba\303\274.bmp')
for _ in $(seq 20); do [ -s "$saved" ] && break; sleep 0.2; done
[ -s "$saved" ] || fail "no baü.bmp in UTF-8; the folder holds: $(ls | od -c | head -5)"
[ "$(stat -c %s "$saved")" -eq 1440054 ] || fail "baü.bmp has size $(stat -c %s "$saved")"
[ "$(ls ./*.bmp | wc -l)" -eq 1 ] || fail "more than one picture saved: $(ls ./*.bmp)"

tap Escape
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "end-to-end 8-bit text: all checks passed"
