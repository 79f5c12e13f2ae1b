#!/usr/bin/env bash
# The program as a user starts it from any folder, under a private Xvfb: installed into a scratch
# prefix (cmake --install) and started from an empty folder, then the build's own binary started
# from another empty folder. Each must draw its tool windows with their lettering, save the picture
# for P into the folder it was started from, write nothing else, and end with status 0 on Escape.
# A copy of the binary with no data anywhere near it must say so on standard error, in one line,
# and run without tool windows: that also shows the lettering check can tell the difference.
# Usage: e2e/run_install_e2e.sh build-folder source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
build="$(cd "${1:?usage: run_install_e2e.sh build-folder source-folder}" && pwd)"
source_dir="$(cd "${2:?usage: run_install_e2e.sh build-folder source-folder}" && pwd)"
built="$build/fraktal"  # the program as built
[ -x "$built" ] || fail "no program built at $built"

# 1. Install into a scratch prefix: program, data in the repository's layout, desktop entry, icons.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$logs/install.log" || { cat "$logs/install.log" >&2; fail "cmake --install"; }
for file in bin/fraktal share/fraktal/bmps/GUI/close.bmp "share/fraktal/textstyles/Comic Color.txt" \
            "share/fraktal/textstyles/Comic Color.bmp" share/applications/fraktal.desktop \
            share/icons/hicolor/64x64/apps/fraktal.png share/icons/hicolor/128x128/apps/fraktal.png \
            share/man/man6/fraktal.6.gz lib/fraktal/fraktal_movie.so; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/fraktal" ] || fail "the installed program is not executable"
desktop-file-validate "$prefix/share/applications/fraktal.desktop" || fail "installed desktop entry"
# Read-only data, as a package installs it, must serve all the same.
chmod -R a-w "$prefix/share/fraktal"

# The font picture's colours: glyphs are drawn keyed, so lettering on screen has exactly these.
convert "$source_dir/textstyles/Comic Color.bmp" -unique-colors -depth 8 txt:- |
    awk 'NR > 1 && $3 != "#000000" {print $3}' >"$logs/font-colours"
[ -s "$logs/font-colours" ] || fail "no colours read from the font picture"

# Pixels in a screenshot region whose colour is one of the font's.
lettering() {
    convert "$(image "$1")" -crop "$2" +repage -depth 8 txt:- |
        awk 'NR == FNR {c[$1] = 1; next} FNR > 1 && ($3 in c) {n++} END {print n + 0}' "$logs/font-colours" -
}
# The title lettering of "navigate" (top right) and of "fraktals" (below it).
kTitles=("90x18+650+0" "90x18+640+198")

# run_from NAME PROGRAM WANT_WINDOWS: starts PROGRAM in a fresh empty folder and checks it.
run_from() {
    local name="$1" want_windows="$3" folder="$scratch/$1" region found
    mkdir "$folder"
    start_program "$2" "$folder" "$logs/$name.out" "$logs/$name.err"
    sleep 3
    shot "$name"
    for region in "${kTitles[@]}"; do
        found=$(lettering "$name" "$region")
        if [ "$want_windows" = yes ]; then
            [ "$found" -ge 200 ] || fail "$name: only $found lettering pixels in the title region $region"
        else
            [ "$found" -lt 20 ] || fail "$name: $found lettering pixels in $region without any artwork"
        fi
    done

    tap p
    wait_for_file "$folder/fraktal.bmp" || fail "$name: P saved no fraktal.bmp in the folder it started from"
    check_bmp "$folder/fraktal.bmp"
    [ "$(ls -A "$folder")" = "fraktal.bmp" ] || fail "$name: the folder holds $(ls -A "$folder")"
    quit "$name"
}
# What the program said on standard error (sanitizer builds add their own report at exit: only
# the program's own lines count).
said() { grep -c '^fraktal' "$logs/$1.err" || true; }

# 2. The installed program from an empty folder: finds its data beside itself, says nothing.
run_from installed "$prefix/bin/fraktal" yes
[ "$(said installed)" -eq 0 ] || fail "installed: said $(cat "$logs/installed.err")"

# The installed program writes a movie through its encoder module in ../lib/fraktal.
mkdir "$scratch/movie"
(cd "$scratch/movie" && "$prefix/bin/fraktal" --movie tiny.mkv --size 32x24 --fps 2 --seconds 1 --iterations 50 \
    >"$logs/movie.out" 2>"$logs/movie.err") || fail "installed --movie ended with $?: $(cat "$logs/movie.err")"
[ "$(ls -A "$scratch/movie")" = "tiny.mkv" ] && [ -s "$scratch/movie/tiny.mkv" ] ||
    fail "installed --movie left: $(ls -A "$scratch/movie")"

# 3. The build's binary from another empty folder: falls back on the source tree.
run_from build "$built" yes
[ "$(said build)" -eq 0 ] || fail "build: said $(cat "$logs/build.err")"

# 4. A copy with no data anywhere: one line on standard error naming where it looked.
mkdir "$scratch/loose"
cp "$built" "$scratch/loose/fraktal"
run_from nowhere "$scratch/loose/fraktal" no
[ "$(said nowhere)" -eq 1 ] || fail "nowhere: said $(cat "$logs/nowhere.err")"
grep -q "looked in: $scratch/nowhere/, $scratch/share/fraktal/" "$logs/nowhere.err" ||
    fail "nowhere: the message does not name the folders: $(cat "$logs/nowhere.err")"

# 5. That copy has no movie encoder either: --movie fails at once, says where it looked, and
#    leaves nothing behind.
mkdir "$scratch/nomodule"
set +e
(cd "$scratch/nomodule" && "$scratch/loose/fraktal" --movie tiny.mkv --size 32x24 --fps 2 --seconds 1 \
    >"$logs/nomodule.out" 2>"$logs/nomodule.err")
status=$?
set -e
[ "$status" -eq 1 ] || fail "no module: --movie ended with $status: $(cat "$logs/nomodule.err")"
grep -q "^fraktal: could not write tiny.mkv: no movie encoder: fraktal_movie.so is neither in $scratch/loose nor in $scratch/loose/../lib/fraktal\$" \
    "$logs/nomodule.err" || fail "no module: said $(cat "$logs/nomodule.err")"
[ -z "$(ls -A "$scratch/nomodule")" ] || fail "no module: left $(ls -A "$scratch/nomodule")"
pass "install end-to-end"
