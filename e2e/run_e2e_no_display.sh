#!/usr/bin/env bash
# Started where there is no display to open a window on (over ssh, say), the program says so in one
# line on stderr and ends with status 1, at once, instead of running without a window; the Wayland
# library's own warning about a missing runtime folder is not shown when there is no Wayland display.
# Usage: run_e2e_no_display.sh path-to-fraktal source-folder
. "$(dirname "$(realpath "$0")")/lib.sh"
parse_args "$@"
copy_data "$scratch"
mkdir -m 700 "$logs/runtime"  # a runtime folder with no Wayland socket in it

no_display="fraktal: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)"
# name | environment on top of one without any display variable | what stderr must hold
cases=(
    "nothing set|-u XDG_RUNTIME_DIR|$no_display"
    "a runtime folder without a socket|XDG_RUNTIME_DIR=$logs/runtime|$no_display"
    "an empty driver choice|-u XDG_RUNTIME_DIR SDL_VIDEODRIVER=|$no_display"
    "an X display that is not there|-u XDG_RUNTIME_DIR DISPLAY=:999|fraktal: no display could be opened (x11 not available)"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name environment expected <<<"$entry"
    status=0
    # shellcheck disable=SC2086  # the environment words are meant to split
    (cd "$scratch" && exec timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SDL_VIDEODRIVER \
        $environment "$program" >"$logs/out" 2>"$logs/err") || status=$?
    [ "$status" -ne 124 ] || fail "$name: still running after 20 s"
    [ "$status" -eq 1 ] || fail "$name: exit status $status"
    [ "$(cat "$logs/err")" = "$expected" ] || fail "$name: told '$(cat "$logs/err")', not '$expected'"
    [ ! -s "$logs/out" ] || fail "$name: wrote to stdout: $(cat "$logs/out")"
done
pass "no display"
