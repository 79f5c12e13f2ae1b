#!/usr/bin/env bash
# Started where there is no display to open a window on (over ssh, say), the program says so in one
# line on stderr and ends with status 1, at once, instead of running without a window; the Wayland
# library's own warning about a missing runtime folder is not shown when there is no Wayland display.
# Usage: run_e2e_no_display.sh path-to-fraktal source-folder
set -euo pipefail
program=$(realpath "$1")
source_dir=$(realpath "$2")

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
mkdir -m 700 "$work/runtime"  # a runtime folder with no Wayland socket in it

no_display="fraktal: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)"
# name | environment given on top of one without any display variable | what stderr must be
cases=(
    "nothing set|-u XDG_RUNTIME_DIR|$no_display"
    "a runtime folder without a socket|XDG_RUNTIME_DIR=$work/runtime|$no_display"
    "an empty driver choice|-u XDG_RUNTIME_DIR SDL_VIDEODRIVER=|$no_display"
    "an X display that is not there|-u XDG_RUNTIME_DIR DISPLAY=:999|fraktal: no display could be opened (x11 not available)"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name environment expected <<<"$entry"
    status=0
    # shellcheck disable=SC2086  # the environment words are meant to split
    (cd "$work" && exec timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SDL_VIDEODRIVER \
        $environment "$program" >"$work/out" 2>"$work/err") || status=$?
    [ "$status" -ne 124 ] || fail "$name: still running after 20 s"
    [ "$status" -eq 1 ] || fail "$name: exit status $status"
    [ "$(cat "$work/err")" = "$expected" ] || fail "$name: told '$(cat "$work/err")', not '$expected'"
    [ ! -s "$work/out" ] || fail "$name: wrote to stdout: $(cat "$work/out")"
done
echo "no display: all checks passed"
