#!/usr/bin/env bash
# A poster in four bands: GNU parallel renders them through the recipe in scripts/, vips arrayjoin
# joins them, and the joined picture holds exactly the pixels of the single render. A height that
# four does not divide is refused by the recipe before any work.
# Usage: run_poster_parallel.sh path-to-fraktal source-folder
set -euo pipefail
program=$(realpath "${1:?usage: run_poster_parallel.sh path-to-fraktal source-folder}")
source_dir=$(realpath "${2:?usage: run_poster_parallel.sh path-to-fraktal source-folder}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in parallel vips; do command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/test.sh installs it)"; done
cd "$work"

# An odd width, several runs to a row, and a view with escapes at many counts and interior.
place=(--centre -0.7453,0.1127 --scale 0.02 --iterations 400 --seed 11)
FRAKTAL="$program" PARALLEL="--jobs 4" "$source_dir/scripts/poster-parallel.sh" joined.png 4 1203x404 \
    "${place[@]}" >out || fail "the recipe ended with $?"
[ "$(cat out)" = "$work/joined.png" ] || fail "the recipe printed $(cat out)"
[ ! -e joined.png.bands ] || fail "the bands were left behind"
"$program" --render whole.png --size 1203x404 "${place[@]}" >/dev/null
vips rawsave joined.png joined.raw
vips rawsave whole.png whole.raw
[ "$(stat -c %s whole.raw)" -eq $((1203 * 404 * 3)) ] || fail "the single render has $(stat -c %s whole.raw) bytes"
cmp -s joined.raw whole.raw || fail "the joined bands differ from the single render: $(cmp joined.raw whole.raw)"

set +e
FRAKTAL="$program" "$source_dir/scripts/poster-parallel.sh" odd.png 4 1203x403 "${place[@]}" >out 2>err
status=$?
set -e
[ "$status" -eq 2 ] || fail "a height that 4 does not divide: status $status"
grep -q 'N must divide the height 403' err || fail "a height that 4 does not divide: $(cat err)"
[ ! -e odd.png ] && [ ! -e odd.png.bands ] || fail "a refused poster left files"
echo "poster with GNU parallel: all checks passed"
