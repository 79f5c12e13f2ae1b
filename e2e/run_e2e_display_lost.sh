#!/usr/bin/env bash
# The window system goes away under the running program (the X server ends): the program must end
# too, within seconds, instead of spinning on a connection that is gone.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/display.sh"
program="$1"
source_dir="$2"

work=$(mktemp -d)
xvfb_pid=""; app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${KEEP:-}" ] && cat "$work/app.log" >&2; rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source_dir/bmps" "$source_dir/textstyles" "$work/"
cd "$work"

start_display "$work"

"$program" >"$work/app.log" 2>&1 &
app_pid=$!
timeout 20 xdotool search --sync --name '^test$' >/dev/null || fail "no window titled test"
sleep 1

kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || { app_pid=""; break; }
    sleep 0.2
done
[ -z "$app_pid" ] || fail "the program still runs 10 s after its display went away"
echo "display lost: the program ended"
