#!/usr/bin/env bash
# German letters typed on a German keyboard layout, end to end: the real program under a private
# Xvfb with the layout set to "de", "b", "ä", BackSpace, "a", "ü" typed into the save dialog's name
# box. The box must show the three letters "baü" with the font's own glyphs at their places, and
# "OK" must save "baü.bmp", named in UTF-8 on disk. Usage: run_e2e_latin1.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
export LC_ALL=C  # byte-wise text tools: the style file is 8-bit

start_display
# A German layout: "ä" and "ü" are keys of their own (the keys right of "L" and of "P"), so the
# program sees real key presses followed by their text, as a user's typing gives it.
setxkbmap de || fail "cannot set the German keyboard layout"
start_in "$scratch"

# "save" in "navigate" opens the dialog with the focus in the name box.
sleep 1
click save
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
for key in b a "$(printf '\374')"; do
    read -r x w < <(glyph "$key") || fail "no glyph for $(printf %q "$key")"
    [ "$w" -gt 0 ] || fail "glyph $(printf %q "$key") is $w wide"
    crop "textstyles/Comic Color.bmp" "${w}x18+${x}+0" "piece${#pieces[@]}"
    pieces+=("$(image "piece${#pieces[@]}")")
done
convert "${pieces[@]}" +append "$(image glyphs)"
width=$(identify -format '%w' "$(image glyphs)")
lit=$(convert "$(image glyphs)" -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$lit" -gt 50 ] || fail "the glyphs light only $lit pixels"
# A loaded machine may show the last key a few frames late: look again for up to 4 s.
for _ in $(seq 20); do
    shot typed
    crop typed "${width}x18+210+410" shown
    convert "$(image shown)" \( "$(image glyphs)" -transparent black \) -composite "$(image expected)"
    differ=$(differing_pixels shown expected)
    [ "$differ" = "0" ] && break
    sleep 0.2
done
[ "$differ" = "0" ] || fail "the name box does not show b, a, ü: $differ pixels differ"

click OK
saved=$(printf 'ba\303\274.bmp')
wait_for_file "$saved" || fail "no baü.bmp in UTF-8; the folder holds: $(ls | od -c | head -5)"
check_bmp "$saved"
[ "$(ls ./*.bmp | wc -l)" -eq 1 ] || fail "more than one picture saved: $(ls ./*.bmp)"

quit
pass "end-to-end 8-bit text"
