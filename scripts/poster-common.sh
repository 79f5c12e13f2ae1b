# shellcheck shell=bash
# Shared by the poster recipes, sourced after "set -euo pipefail" with usage set.
# poster_args OUT N WxH [fraktal options] sets:
#   out      OUT, absolute           dir   OUT.bands/ beside it (made), where the bands are written
#   bands    N (any count up to the height: fraktal --join takes bands of any height)
#   fraktal  FRAKTAL or fraktal, absolute when it names a path
#   fraktal_args  --size WxH, the options given (a --from file made absolute), then the place fixed
#            once for all bands: the palette is drawn here, once, when none was given, so every
#            band carries the same colours whatever machine renders it
#   list     the band files in order (absolute)
# band_command I THREADS prints the shell command that renders band I: it removes what a killed
# run of that band left (its temporary file) and keeps a band that is already complete (--resume).
poster_args() {
    out="${1:?$usage}"
    bands="${2:?$usage}"
    local size="${3:?$usage}"
    shift 3
    local height="${size#*[xX]}"
    if ! [[ "$bands" =~ ^[1-9][0-9]*$ && "$height" =~ ^[1-9][0-9]*$ ]] || [ "$bands" -gt "$height" ]; then
        echo "$usage: N must be a whole number from 1 to the height $height" >&2
        exit 2
    fi
    fraktal="${FRAKTAL:-fraktal}"
    case "$fraktal" in /*) ;; */*) fraktal="$PWD/$fraktal" ;; esac
    case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
    # The jobs run inside OUT.bands/: a file named relative to here must be found there too.
    local given=() word next_is_file=""
    for word in "$@"; do
        if [ -n "$next_is_file" ]; then
            case "$word" in /*) ;; *) word="$PWD/$word" ;; esac
            next_is_file=""
        else
            case "$word" in
            --from) next_is_file=1 ;;
            --from=/*) ;;
            --from=*) word="--from=$PWD/${word#--from=}" ;;
            esac
        fi
        given+=("$word")
    done
    dir="$out.bands"
    mkdir -p "$dir"
    # The place, palette included, fixed once: a one-pixel render prints it ("FILE: options").
    local line place=()
    line=$("$fraktal" --render "$dir/place.png" --size 1x1 --iterations 1 "${given[@]}") || {
        echo "$usage: fraktal refused the options (above)" >&2
        rmdir "$dir" 2>/dev/null || rm -f "$dir/place.png"
        exit 2
    }
    rm -f "$dir/place.png"
    read -r -a place <<<"${line#"$dir/place.png: "}"
    fraktal_args=(--size "$size" "${given[@]}" "${place[@]}")
    list=()
    local i
    for i in $(seq 1 "$bands"); do list+=("$dir/band-$i.png"); done
}

# band_command INDEX THREADS: INDEX and THREADS are put in as they are (a number, "{}" for GNU
# parallel, "$SLURM_ARRAY_TASK_ID" for Slurm); empty THREADS: fraktal's own count.
band_command() {
    local index="$1" threads="$2" words
    words=$(printf ' %q' "${fraktal_args[@]}")
    local threads_option=""
    [ -n "$threads" ] && threads_option=" --threads $threads"
    printf 'rm -f .band-%s.png.fraktal-*.tmp; %q --render band-%s.png --tile %s/%s --resume%s%s' \
        "$index" "$fraktal" "$index" "$index" "$bands" "$threads_option" "$words"
}

# pyramid_command: the shell command that writes OUT's zoomable image pyramid (Deep Zoom tiles in
# one zip file, OUT without its ending plus .zip) when POSTER_PYRAMID is set: made in a folder of
# its own beside OUT, then moved into place, so a half-made pyramid never has the final name.
pyramid_command() {
    [ -n "${POSTER_PYRAMID:-}" ] || return 0
    local base="${out%.*}" name
    name=$(basename "$base")
    printf ' && rm -rf %q && mkdir %q && vips dzsave %q %q --container zip && mv %q %q && rmdir %q' \
        "$base.pyramid-tmp" "$base.pyramid-tmp" "$out" "$base.pyramid-tmp/$name.zip" \
        "$base.pyramid-tmp/$name.zip" "$base.zip" "$base.pyramid-tmp"
}
