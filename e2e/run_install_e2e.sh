#!/usr/bin/env bash
# The program as a user starts it from any folder, under a private Xvfb: installed into a scratch
# prefix (cmake --install) and started from an empty folder, then the build's own binary started
# from another empty folder. Each must draw its tool windows with their lettering, save the picture
# for P into the folder it was started from, write nothing else, and end with status 0 on Escape.
# A copy of the binary with no data anywhere near it must say so on standard error, in one line,
# and run without tool windows: that also shows the lettering check can tell the difference.
# Usage: e2e/run_install_e2e.sh build-folder source-folder
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
build="$(cd "${1:?usage: run_install_e2e.sh build-folder source-folder}" && pwd)"
source_dir="$(cd "${2:?usage: run_install_e2e.sh build-folder source-folder}" && pwd)"

work=$(mktemp -d)
xvfb_pid=""; app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. Install into a scratch prefix: program, data in the repository's layout, desktop entry, icons.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }
for file in bin/fraktal share/fraktal/bmps/GUI/close.bmp "share/fraktal/textstyles/Comic Color.txt" \
            "share/fraktal/textstyles/Comic Color.bmp" share/applications/fraktal.desktop \
            share/icons/hicolor/64x64/apps/fraktal.png share/icons/hicolor/128x128/apps/fraktal.png; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/fraktal" ] || fail "the installed program is not executable"
desktop-file-validate "$prefix/share/applications/fraktal.desktop" || fail "installed desktop entry"
# Read-only data, as a package installs it, must serve all the same.
chmod -R a-w "$prefix/share/fraktal"

# The font picture's colours: glyphs are drawn keyed, so lettering on screen has exactly these.
convert "$source_dir/textstyles/Comic Color.bmp" -unique-colors -depth 8 txt:- |
    awk 'NR > 1 && $3 != "#000000" {print $3}' >"$work/font-colours"
[ -s "$work/font-colours" ] || fail "no colours read from the font picture"

# A private display: Xvfb picks a free number and writes it to fd 3.
start_display "$work"

tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.3; }
# Pixels in a screenshot region whose colour is one of the font's.
lettering() {
    convert "$1" -crop "$2" +repage -depth 8 txt:- |
        awk 'NR == FNR {c[$1] = 1; next} FNR > 1 && ($3 in c) {n++} END {print n + 0}' "$work/font-colours" -
}
# The title lettering of "navigate" (top right) and of "fraktals" (below it).
kTitles=("90x18+650+0" "90x18+640+198")

# run_from NAME PROGRAM WANT_WINDOWS: starts PROGRAM in a fresh empty folder and checks it.
run_from() {
    local name="$1" program="$2" want_windows="$3"
    local folder="$work/$name"
    mkdir "$folder"
    (cd "$folder" && exec "$program" >"$work/$name.out" 2>"$work/$name.err") &
    app_pid=$!
    local win
    win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1) || fail "$name: no window titled test"
    xdotool windowfocus --sync "$win" || true
    sleep 3
    import -window "$win" "$work/$name.png"
    for region in "${kTitles[@]}"; do
        local found
        found=$(lettering "$work/$name.png" "$region")
        if [ "$want_windows" = yes ]; then
            [ "$found" -ge 200 ] || fail "$name: only $found lettering pixels in the title region $region"
        else
            [ "$found" -lt 20 ] || fail "$name: $found lettering pixels in $region without any artwork"
        fi
    done

    tap p
    for _ in $(seq 20); do [ -s "$folder/fraktal.bmp" ] && break; sleep 0.2; done
    [ -s "$folder/fraktal.bmp" ] || fail "$name: P saved no fraktal.bmp in the folder it started from"
    [ "$(head -c 2 "$folder/fraktal.bmp")" = "BM" ] || fail "$name: fraktal.bmp is not a BMP"
    [ "$(ls -A "$folder")" = "fraktal.bmp" ] || fail "$name: the folder holds $(ls -A "$folder")"

    tap Escape
    local status=0
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
}

# 2. The installed program from an empty folder: finds its data beside itself, says nothing.
run_from installed "$prefix/bin/fraktal" yes
# (Sanitizer builds add their own report at exit: only the program's own lines count.)
said() { grep -c '^fraktal' "$work/$1.err" || true; }
[ "$(said installed)" -eq 0 ] || fail "installed: said $(cat "$work/installed.err")"

# 3. The build's binary from another empty folder: falls back on the source tree.
run_from build "$build/fraktal" yes
[ "$(said build)" -eq 0 ] || fail "build: said $(cat "$work/build.err")"

# 4. A copy with no data anywhere: one line on standard error naming where it looked.
mkdir "$work/loose"
cp "$build/fraktal" "$work/loose/fraktal"
run_from nowhere "$work/loose/fraktal" no
[ "$(said nowhere)" -eq 1 ] || fail "nowhere: said $(cat "$work/nowhere.err")"
grep -q "looked in: $work/nowhere/, $work/share/fraktal/" "$work/nowhere.err" ||
    fail "nowhere: the message does not name the folders: $(cat "$work/nowhere.err")"
echo "install end-to-end: all checks passed"
