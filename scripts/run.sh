#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
fraktal_install_packages
fraktal_build build -DFRAKTAL_TESTS=OFF -DFRAKTAL_BENCH=OFF -DFRAKTAL_TOOLS=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "fraktal needs a graphical display, but DISPLAY is not set: start it from a desktop session." >&2
    exit 1
fi
exec ./build/fraktal
