#!/usr/bin/env bash
# Takes the README's screenshot of the program built from this tree, under a private Xvfb: start
# view, a few seconds of rendering, pointer over the picture. The program is built first (only what
# changed), so the picture always shows the source as it stands, never an older build.
#   scripts/screenshot.sh [OUT]    OUT defaults to docs/screenshot.png
#   BUILD=folder (default build), SHOT_DELAY=seconds of rendering before the shot (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
out="${1:-docs/screenshot.png}"
build="${BUILD:-build}"
source_state=$(git describe --always --dirty 2>/dev/null || echo "this tree")
fraktal_install_packages
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target fraktal >/dev/null
work=$(mktemp -d)
app_pid=""
xvfb_pid=""
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
"$build/fraktal" >/dev/null 2>&1 &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^test$' | head -n 1)
xdotool mousemove_relative -- -3000 -3000; sleep 0.2; xdotool mousemove_relative -- 250 420
sleep "${SHOT_DELAY:-8}"
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
xdotool key Escape || true
echo "wrote $out from $source_state"
