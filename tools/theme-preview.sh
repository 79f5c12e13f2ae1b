#!/usr/bin/env bash
# Renders the theme preview headless through the program's own drawing code and writes
# docs/theme.png (ImageMagick convert, metadata stripped so the file only changes with the art).
# Usage: tools/theme-preview.sh [build-dir]   (default build-tools)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tools}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRAKTAL_TESTS=OFF -DFRAKTAL_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fraktal_theme_preview -j2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/fraktal_theme_preview" "$work/theme.bmp"
mkdir -p docs
convert "$work/theme.bmp" -strip -define png:exclude-chunks=date,time docs/theme.png
echo "wrote docs/theme.png"
