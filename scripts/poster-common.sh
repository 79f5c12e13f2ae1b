# shellcheck shell=bash
# Shared by the poster recipes, sourced after "set -euo pipefail" with usage set:
# poster_args OUT N WxH [fraktal options] sets out (absolute), bands, dir (OUT.bands, made),
# fraktal (FRAKTAL or fraktal), list (the band files in order) and fraktal_args (--size WxH and
# the rest). arrayjoin lays the bands in cells of one height, so N must divide the height.
poster_args() {
    out="${1:?$usage}"
    bands="${2:?$usage}"
    local size="${3:?$usage}"
    shift 3
    local height="${size#*[xX]}"
    if ! [[ "$bands" =~ ^[1-9][0-9]*$ && "$height" =~ ^[1-9][0-9]*$ ]] || [ $((height % bands)) -ne 0 ]; then
        echo "$usage: N must divide the height $height (bands of equal height for vips arrayjoin)" >&2
        exit 2
    fi
    fraktal_args=(--size "$size" "$@")
    fraktal="${FRAKTAL:-fraktal}"
    case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
    dir="$out.bands"
    mkdir -p "$dir"
    list=""
    local i
    for i in $(seq 1 "$bands"); do list="$list band-$i.png"; done
    list="${list# }"
}
