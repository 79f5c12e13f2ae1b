#!/usr/bin/env bash
# Takes the README's screenshot of the real program under a private Xvfb: start view, a few seconds
# of rendering, pointer over the picture. Writes docs/screenshot.png. Needs a built ./build/fraktal.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
work=$(mktemp -d)
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
./build/fraktal >/dev/null 2>&1 &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1)
xdotool mousemove_relative -- -3000 -3000; sleep 0.2; xdotool mousemove_relative -- 250 420
sleep "${SHOT_DELAY:-8}"
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
xdotool key Escape || true
echo "wrote $out"
