#!/usr/bin/env bash
# Installs what is missing, builds everything (Release) and runs every test, the end-to-end test
# under its own Xvfb included.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
fraktal_install_packages
fraktal_build build
ctest --test-dir build --output-on-failure -j"$(nproc)"
