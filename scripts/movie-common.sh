# shellcheck shell=bash
# Shared by the movie recipes, sourced after "set -euo pipefail" with usage set:
# movie_args OUT N [fraktal options] sets out (absolute), parts, ext (mkv, mp4 or webm), dir
# (OUT.segments, made), fraktal (FRAKTAL or fraktal), fraktal_args (the rest), missing (the parts
# not yet written, in order) and writes dir/list.txt, the concat demuxer's list of every part.
# A part's file appears only when complete (the program's safe write), so a part that is there is
# kept: a recipe run again after a failure or a stop renders only what is missing. The options are
# kept in dir/options; parts of a movie made with other options are removed first.
movie_args() {
    out="${1:?$usage}"
    parts="${2:?$usage}"
    shift 2
    if ! [[ "$parts" =~ ^[1-9][0-9]*$ ]]; then
        echo "$usage: N must be a whole number from 1" >&2
        exit 2
    fi
    ext="${out##*.}"
    ext="${ext,,}"
    case "$ext" in mkv | mp4 | webm) ;; *)
        echo "$usage: OUT must end in .mkv, .mp4 or .webm" >&2
        exit 2
        ;;
    esac
    fraktal_args=("$@")
    fraktal="${FRAKTAL:-fraktal}"
    case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
    dir="$out.segments"
    mkdir -p "$dir"
    local options
    options="$parts $(printf '%q ' "${fraktal_args[@]}")"
    if [ ! -f "$dir/options" ] || [ "$(cat "$dir/options")" != "$options" ]; then
        rm -f "$dir"/segment-*."$ext" "$dir/list.txt"
        printf '%s\n' "$options" >"$dir/options"
    fi
    missing=()
    : >"$dir/list.txt"
    local i
    for i in $(seq 1 "$parts"); do
        [ -e "$dir/segment-$i.$ext" ] || missing+=("$i")
        echo "file 'segment-$i.$ext'" >>"$dir/list.txt"
    done
}

# The command that joins the parts into OUT without encoding again (FFmpeg's concat demuxer, stream
# copy), under a temporary name renamed at the end, then removes the parts: run in dir.
movie_join_command() {
    local joined
    joined=$(printf '%q' "joined.$ext")
    echo "ffmpeg -nostdin -v error -f concat -safe 0 -i list.txt -map 0 -c copy -fflags +bitexact -y $joined &&" \
        "mv $joined $(printf '%q' "$out") && cd .. && rm -rf $(printf '%q' "$dir")"
}
