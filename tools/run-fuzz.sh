#!/usr/bin/env bash
# Builds the text style loader's libFuzzer target with clang (in build-fuzz/) and runs it for a
# bounded time from the repository root, seeded with the committed style. Non-zero on a crash.
# Usage: tools/run-fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRAKTAL_FUZZ=ON \
    -DFRAKTAL_TESTS=OFF -DFRAKTAL_BENCH=OFF -DFRAKTAL_TOOLS=OFF >/dev/null
cmake --build "$build" --target fuzz_textstyle -j2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir "$corpus"
cp "textstyles/Comic Color.txt" "$corpus/comic-color.txt"
printf 'h(20)\np(textstyles\\Comic Color.bmp)\na(0)\nb(20)\nc(41)\n' >"$corpus/worked-example.txt"
printf 'h($20)\np(x)\n!1(%%101)\n!2(-3)\n,(8,)\na,(50)\n\nb(99999)\n' >"$corpus/odd-lines.txt"
cat >"$work/style.dict" <<'DICT'
"("
")"
","
"!1"
"!2"
"!3"
"$"
"%"
"-"
"\x0d\x0a"
"textstyles\\Comic Color.bmp"
DICT

# stdin closed: a picture path such as /dev/stdin must not wait for input.
"$build/fuzz_textstyle" "$corpus" -dict="$work/style.dict" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/" </dev/null
echo "fuzz_textstyle: no crash in ${seconds} s"
