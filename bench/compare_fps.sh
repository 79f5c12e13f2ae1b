#!/usr/bin/env bash
# Frames per second of the running program under a private Xvfb, this tree's build against a build
# of a base commit, run alternately so that both see the same machine load; medians and the ratio,
# with the X server's share of a core and the program's own over the measured frames. Also the peak
# resident memory of the real program after a few seconds at the start view.
#
#   bench/compare_fps.sh [BUILD_DIR] [BASE_COMMIT] [ROUNDS] [SECONDS] [MODES]
#
# BUILD_DIR (default build) must hold a Release build of this tree (its libfraktal_*.a, fraktal).
# The base commit (default a69df1f) is checked out into a temporary worktree and built there; both
# are removed at the end. Each round runs each build once for SECONDS (default 3) from the start view,
# in each of MODES (default "steady"; see bench/fps_driver.cpp): steady (pointer still), pointer
# (moving every frame), pan (dragging the picture every frame), reset (the frames after N).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
base_commit="${2:-a69df1f}"
rounds="${3:-7}"
seconds="${4:-3}"
modes="${5:-steady}"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    git -C "$here" worktree remove --force "$work/base" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

libs=$(pkg-config --libs sdl2 SDL2_ttf pixman-1 libhwy x11 wayland-client libpng mpfr)
driver() {  # driver TREE BUILD OUT: the frame-rate driver linked with the tree's libraries
    local inc="$1"
    if [ ! -f "$1/app/app.h" ]; then  # a tree from before the floors: the same headers under shell/
        inc="$work/include-$(basename "$3")"
        mkdir -p "$inc"
        ln -sfn "$1/shell" "$inc/app"
        ln -sfn "$1/shell" "$inc/platform"
    fi
    g++ -O2 -std=c++20 -I"$inc" -I"$1" -DHWY_SHARED_DEFINE "$here/bench/fps_driver.cpp" \
        -Wl,--start-group $(find "$2" -name 'libfraktal_*.a' -not -path '*/tests/*') -Wl,--end-group $libs -o "$3"
}

echo "building $base_commit in $work/base ..."
git -C "$here" worktree add --detach "$work/base" "$base_commit" >/dev/null 2>&1
cmake -S "$work/base" -B "$work/base/build" -DCMAKE_BUILD_TYPE=Release -DFRAKTAL_TESTS=OFF -DFRAKTAL_BENCH=OFF \
      -DFRAKTAL_TOOLS=OFF >/dev/null
cmake --build "$work/base/build" -j2 --target fraktal >/dev/null
driver "$work/base" "$work/base/build" "$work/base_driver"
driver "$here" "$build" "$work/new_driver"

Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 50); do
    display=$(tr -d '[:space:]' <"$work/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.2
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

run() {  # run TREE DRIVER MODE -> "fps peak_kb self_pct xserver_pct"
    (cd "$1" && "$2" "$seconds" "$3" "$xvfb_pid") | awk '{print $2, $4, $6, $8}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for mode in $modes; do
    base_fps=(); new_fps=(); base_kb=(); new_kb=(); base_x=(); new_x=(); base_self=(); new_self=()
    for r in $(seq "$rounds"); do
        read -r f k c x < <(run "$work/base" "$work/base_driver" "$mode")
        base_fps+=("$f"); base_kb+=("$k"); base_self+=("$c"); base_x+=("$x")
        read -r g m d y < <(run "$here" "$work/new_driver" "$mode")
        new_fps+=("$g"); new_kb+=("$m"); new_self+=("$d"); new_x+=("$y")
        echo "$mode round $r: base $f fps, this tree $g fps"
    done
    mb=$(median "${base_fps[@]}"); mn=$(median "${new_fps[@]}")
    echo "$mode median fps: base $mb, this tree $mn, ratio $(awk -v a="$mn" -v b="$mb" 'BEGIN {printf "%.2f", a / b}')"
    echo "$mode median share of a core: X server base $(median "${base_x[@]}") %, this tree $(median "${new_x[@]}") %;" \
         "program base $(median "${base_self[@]}") %, this tree $(median "${new_self[@]}") %"
    echo "$mode median peak resident (driver): base $(median "${base_kb[@]}") kB, this tree $(median "${new_kb[@]}") kB"
done

# The real program: peak resident memory after a few seconds at the start view.
peak_of() {  # peak_of TREE PROGRAM
    (cd "$1" && exec "$2") >/dev/null 2>&1 &
    local pid=$!
    sleep "$seconds"
    local kb
    kb=$(awk '/VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo "?")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$kb"
}
echo "peak resident of the program at the start view: base $(peak_of "$work/base" "$work/base/build/fraktal") kB," \
     "this tree $(peak_of "$here" "$build/fraktal") kB"

# This tree's frame by phase, headless and in the window under the same Xvfb (medians, ms).
if [ -x "$build/fraktal_bench" ]; then
    "$build/fraktal_bench" --benchmark_filter='FramePhases' 2>/dev/null | grep '^BM_'
fi
