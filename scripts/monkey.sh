#!/usr/bin/env bash
# Long monkey runs: seeded random input through the whole program, invariants checked after every
# frame. Reports progress, then frames, resident memory (current and peak) and frame-time
# percentiles. Runs at the lowest priority: the machine stays usable.
#   scripts/monkey.sh [frames] [seed] [build folder] [monkey options...]
#   e.g. scripts/monkey.sh 1000000 7 build-sanitize      scripts/monkey.sh 200000 7 build --check-damage
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1000000}
seed=${2:-1}
build=${3:-build}
shift $(( $# < 3 ? $# : 3 ))
monkey="$build/monkey"
if [ ! -x "$monkey" ]; then
    . scripts/common.sh
    if [ "$build" = build-sanitize ]; then
        fraktal_build "$build" -DFRAKTAL_SANITIZE=ON -DFRAKTAL_BENCH=OFF -DFRAKTAL_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    else
        fraktal_build "$build"
    fi
fi
progress=$(( frames / 20 > 0 ? frames / 20 : 1 ))
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp" \
    exec nice -n 19 "$monkey" --seed "$seed" --frames "$frames" --progress "$progress" "$@"
