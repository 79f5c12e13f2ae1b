#!/usr/bin/env bash
# Posters through the GNU parallel recipe in scripts/, joined by fraktal --join; each joined picture
# must hold exactly the pixels of the single render. Cases:
# - no seed nor palette given (the recipe fixes one palette for every band), relative FRAKTAL and
#   --from (the jobs run inside OUT.bands/), a band count that does not divide the height;
# - the joined poster's text is the whole picture's: --from joined.png renders it again;
# - a band that fails: the poster is not written, the finished bands stay, and the second run
#   renders only the missing band (the others are kept by --resume), giving the single render;
# - the zoomable pyramid (vips dzsave, one zip) beside the poster;
# - a killed band's temporary file is removed by the next run.
# Usage: run_poster_parallel.sh path-to-fraktal source-folder
set -euo pipefail
program=$(realpath "${1:?usage: run_poster_parallel.sh path-to-fraktal source-folder}")
source_dir=$(realpath "${2:?usage: run_poster_parallel.sh path-to-fraktal source-folder}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in parallel vips unzip; do command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/test.sh installs it)"; done
cd "$work"
recipe="$source_dir/scripts/poster-parallel.sh"

# same_pixels A B: both PNGs decode to the same RGB bytes.
same_pixels() {
    vips rawsave "$1" a.raw
    vips rawsave "$2" b.raw
    cmp -s a.raw b.raw || fail "$1 and $2 hold other pixels: $(cmp a.raw b.raw)"
    rm -f a.raw b.raw
}

# The program reached by a relative path, and a place file named relative to here.
mkdir bin
ln -s "$program" bin/fraktal
"$program" --render place.png --size 8x8 --iterations 5 --centre -0.7453,0.1127 --scale 0.02 >/dev/null

# name | size | bands | options
cases="unseeded|1203x404|4|--iterations 400 --centre -0.7453,0.1127 --scale 0.02
relative from|601x203|3|--iterations 300 --from place.png
uneven bands|203x101|7|--iterations 200 --centre -0.5,0.3 --scale 0.5"
while IFS='|' read -r name size bands options; do
    read -r -a args <<<"$options"
    rm -f joined.png
    FRAKTAL=bin/fraktal POSTER_JOBS=2 "$recipe" joined.png "$bands" "$size" "${args[@]}" >out ||
        fail "$name: the recipe ended with $?"
    [ "$(cat out)" = "$work/joined.png" ] || fail "$name: the recipe printed $(cat out)"
    [ ! -e joined.png.bands ] || fail "$name: the bands were left behind"
    # The joined file says the whole picture (no part's --region): rendered again from it alone,
    # the same pixels.
    text=$(vipsheader -f png-comment-0-fraktal joined.png) || fail "$name: joined.png holds no fraktal text"
    [[ "$text" == *" --size $size --iterations ${args[1]}" ]] || fail "$name: the joined text is '$text'"
    "$program" --render whole.png --from joined.png --size "$size" "${args[@]:0:2}" >/dev/null ||
        fail "$name: --from joined.png ended with $?"
    same_pixels joined.png whole.png
    w=${size%x*} h=${size#*x}
    [ "$(vipsheader -f width joined.png)x$(vipsheader -f height joined.png)" = "${w}x$h" ] ||
        fail "$name: joined.png is $(vipsheader joined.png)"
done <<<"$cases"
# The relative --from case against the place file's own options, rendered directly.
"$program" --render direct.png --from place.png --size 601x203 --iterations 300 >/dev/null
FRAKTAL=bin/fraktal "$recipe" again.png 3 601x203 --iterations 300 --from place.png >/dev/null
same_pixels again.png direct.png

# ---- A band that fails: kept bands, no poster; the second run renders only that band -----------
cat >flaky <<SH
#!/usr/bin/env bash
# Fails band 2 while the marker exists; logs every band it is asked for.
case " \$* " in *" --tile 2/"*) [ -e "$work/marker" ] && { echo "band 2 fails" >&2; exit 1; } ;; esac
exec "$program" "\$@"
SH
chmod +x flaky
touch marker
place=(--iterations 300 --centre -0.7453,0.1127 --scale 0.02 --palette 0,0,0/200,30,30/30,200,30/30,30,200)
set +e
FRAKTAL="$work/flaky" POSTER_RETRIES=1 "$recipe" flaky.png 4 301x121 "${place[@]}" >out 2>err
status=$?
set -e
[ "$status" -eq 1 ] || fail "a failing band: status $status"
grep -q "1 of 4 bands failed" err || fail "a failing band: $(cat err)"
[ ! -e flaky.png ] || fail "a failing band: the poster was written"
for i in 1 3 4; do [ -f "flaky.png.bands/band-$i.png" ] || fail "a failing band: band $i was not kept"; done
[ ! -e flaky.png.bands/band-2.png ] || fail "a failing band: band 2 exists"
# A killed run's leftover is removed when its band is rendered again.
touch flaky.png.bands/.band-2.png.fraktal-killed0000.tmp
rm marker
FRAKTAL="$work/flaky" "$recipe" flaky.png 4 301x121 "${place[@]}" >out 2>err || fail "the second run ended with $?"
[ "$(grep -c 'already holds this picture; kept' err)" -eq 3 ] || fail "the second run did not keep 3 bands: $(cat err)"
"$program" --render whole.png --size 301x121 "${place[@]}" >/dev/null
same_pixels flaky.png whole.png
[ -z "$(find . -name '*.fraktal-*.tmp')" ] || fail "temporary files left: $(find . -name '*.fraktal-*.tmp')"

# ---- The pyramid --------------------------------------------------------------------------------
POSTER_PYRAMID=1 FRAKTAL=bin/fraktal "$recipe" pyramid.png 2 300x200 "${place[@]}" >/dev/null ||
    fail "the recipe with a pyramid ended with $?"
[ -f pyramid.png ] && [ -f pyramid.zip ] || fail "no pyramid: $(ls)"
listing=$(unzip -l pyramid.zip) || fail "pyramid.zip is no zip file"
grep -q 'pyramid/pyramid\.dzi$' <<<"$listing" || fail "pyramid.zip holds no .dzi: $listing"
grep -q 'pyramid/pyramid_files/0/0_0\.' <<<"$listing" || fail "pyramid.zip holds no tiles: $listing"
[ ! -e pyramid.pyramid-tmp ] || fail "the pyramid's folder was left behind"

# ---- A bad band count: refused before any work ------------------------------------------------
set +e
FRAKTAL="$program" "$recipe" odd.png 404 1203x403 "${place[@]}" >out 2>err
status=$?
set -e
[ "$status" -eq 2 ] || fail "more bands than rows: status $status"
grep -q 'N must be a whole number from 1 to the height 403' err || fail "more bands than rows: $(cat err)"
[ ! -e odd.png ] && [ ! -e odd.png.bands ] || fail "a refused poster left files"
echo "poster with GNU parallel: all checks passed"
