#!/usr/bin/env bash
# Zoom movies end to end, checked with FFmpeg's own tools: a small lossless movie has its frame
# count, size and rate, and its first, middle and last frames decode to exactly the pictures
# --render gives for those frames' views (a one-frame part prints its frame's place line); the same
# movie in two parts joined by the GNU parallel recipe decodes to the same bytes, and a second run
# of the recipe keeps a part already there, and so do the Slurm recipe's jobs (run by a stand-in
# sbatch); --keyframes makes every frame, near the exact ones; an .mp4 and a .webm have every
# frame; a deep movie to 1e-300 ends on the true picture of its place; bad command lines are
# refused with nothing written; a target that cannot be written is refused before the work;
# SIGTERM, SIGHUP and SIGINT leave nothing behind.
# Usage: run_movie.sh path-to-fraktal source-folder
set -euo pipefail
program=$(realpath "${1:?usage: run_movie.sh path-to-fraktal source-folder}")
source_dir=$(realpath "${2:?usage: run_movie.sh path-to-fraktal source-folder}")
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in ffmpeg ffprobe parallel; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/test.sh installs it)"
done
cd "$work"

# stream FILE ENTRY: one entry of the video stream, every frame decoded and counted.
stream() { ffprobe -v error -count_frames -select_streams v:0 -show_entries "stream=$2" -of csv=p=0 "$1"; }
# frame FILE N OUT: frame N (from 1) decoded to raw RGB.
frame() { ffmpeg -nostdin -v error -i "$1" -vf "select=eq(n\,$(($2 - 1)))" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$3"; }
raw() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgb24 -y "$2"; }

# ---- A lossless movie: 320x240, 10 frames a second, 3 seconds -----------------------------------
place=(--centre -0.7453,0.1127 --scale 0.0005 --seed 7)
movie=(--size 320x240 --fps 10 --seconds 3 --iterations 300)
"$program" --movie whole.mkv "${movie[@]}" "${place[@]}" >out 2>err || fail "--movie ended with $?: $(cat err)"
grep -q '^whole\.mkv: --formula mandelbrot --centre -0\.7453,0\.1127 --scale 0\.0005 ' out || fail "the line: $(cat out)"
grep -q 'whole.mkv (320x240, 300 steps): 30 frames in' err || fail "no plain progress lines in a log: $(cat err)"
[ "$(stream whole.mkv codec_name,width,height,r_frame_rate,nb_read_frames)" = "ffv1,320,240,10/1,30" ] ||
    fail "whole.mkv: $(stream whole.mkv codec_name,width,height,r_frame_rate,nb_read_frames)"
# The same place line read back by the movie (as pasted after a save) makes the same movie.
# shellcheck disable=SC2046  # the printed options are words
"$program" --movie again.mkv "${movie[@]}" $(sed 's/^whole\.mkv: //' out) >/dev/null 2>&1
cmp -s whole.mkv again.mkv || fail "the printed place line makes another movie"
rm again.mkv
for k in 1 16 30; do
    "$program" --movie "part-$k.mkv" "${movie[@]}" "${place[@]}" --frames "$k-$k" >line 2>/dev/null
    [ "$(stream "part-$k.mkv" nb_read_frames)" = 1 ] || fail "--frames $k-$k wrote $(stream "part-$k.mkv" nb_read_frames) frames"
    # shellcheck disable=SC2046
    "$program" --render "exact-$k.png" --size 320x240 --iterations 300 $(sed 's/^[^:]*: //' line) >/dev/null
    raw "exact-$k.png" "exact-$k.raw"
    frame whole.mkv "$k" "frame-$k.raw"
    [ "$(stat -c %s "frame-$k.raw")" -eq $((320 * 240 * 3)) ] || fail "frame $k decoded to $(stat -c %s "frame-$k.raw") bytes"
    cmp -s "exact-$k.raw" "frame-$k.raw" || fail "frame $k is not the picture --render gives for $(cat line)"
done
grep -q ' --scale 0\.0005 ' line || fail "the last frame is not at the place's scale: $(cat line)"
"$program" --movie first.mkv "${movie[@]}" "${place[@]}" --frames 1-1 >line 2>/dev/null
grep -q ' --scale 3 ' line || fail "the first frame is not at the start scale: $(cat line)"

# ---- --keyframes: every frame there, near the exact ones (resampled, so not equal) ---------------
"$program" --movie keyed.mkv "${movie[@]}" "${place[@]}" --keyframes >/dev/null 2>&1 || fail "--keyframes ended with $?"
[ "$(stream keyed.mkv width,height,nb_read_frames)" = "320,240,30" ] || fail "keyed.mkv: $(stream keyed.mkv width,height,nb_read_frames)"
psnr=$(ffmpeg -nostdin -i whole.mkv -i keyed.mkv -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.]*\).*/\1/p')
[ "${psnr%.*}" -ge 15 ] || fail "--keyframes: frames far from the exact ones (PSNR ${psnr} dB)"

# ---- Two parts joined by the recipe under GNU parallel: the same frames, byte for byte ----------
FRAKTAL="$program" PARALLEL="--jobs 2" "$source_dir/scripts/movie-parallel.sh" joined.mkv 2 "${movie[@]}" "${place[@]}" \
    >out 2>/dev/null || fail "the recipe ended with $?"
[ "$(cat out)" = "$work/joined.mkv" ] || fail "the recipe printed $(cat out)"
[ ! -e joined.mkv.segments ] || fail "the parts were left behind"
[ "$(stream joined.mkv width,height,r_frame_rate,nb_read_frames)" = "320,240,10/1,30" ] ||
    fail "joined.mkv: $(stream joined.mkv width,height,r_frame_rate,nb_read_frames)"
raw joined.mkv joined.raw
raw whole.mkv whole.raw
cmp -s joined.raw whole.raw || fail "the joined parts differ from the single movie: $(cmp joined.raw whole.raw)"
# Resume: a part already complete is kept, only the missing one is rendered.
mkdir resumed.mkv.segments
printf '%s\n' "2 $(printf '%q ' "${movie[@]}" "${place[@]}")" >resumed.mkv.segments/options
"$program" --movie resumed.mkv.segments/segment-1.mkv "${movie[@]}" "${place[@]}" --frames 1/2 >/dev/null 2>&1
touch -d '2001-01-01' resumed.mkv.segments/segment-1.mkv
FRAKTAL="$program" "$source_dir/scripts/movie-parallel.sh" resumed.mkv 2 "${movie[@]}" "${place[@]}" >/dev/null 2>err ||
    fail "the resumed recipe ended with $?"
grep -q 'segment-1.mkv' err && fail "the resumed recipe rendered the complete part again"
raw resumed.mkv resumed.raw
cmp -s resumed.raw whole.raw || fail "the resumed movie differs from the single movie"

# ---- The Slurm recipe, its jobs run by a stand-in sbatch (the array's tasks one after the other,
# then the join): the commands it hands to Slurm make the same movie, and only missing parts -----
mkdir bin
cat >bin/sbatch <<'SHIM'
#!/usr/bin/env bash
# Runs the job at once: --array=LIST runs the command once per index, in --chdir; prints a job id.
array="" chdir="." wrap=""
for arg in "$@"; do
    case "$arg" in --array=*) array="${arg#--array=}" ;; --chdir=*) chdir="${arg#--chdir=}" ;; esac
done
while [ $# -gt 0 ]; do [ "$1" = --wrap ] && wrap="$2"; shift; done
echo "$array" >>"$SHIM_LOG"
if [ -n "$array" ]; then
    for id in ${array//,/ }; do (cd "$chdir" && SLURM_ARRAY_TASK_ID=$id bash -c "$wrap") >/dev/null 2>&1 || exit 1; done
else
    (cd "$chdir" && bash -c "$wrap") || exit 1
fi
echo "$RANDOM"
SHIM
chmod +x bin/sbatch
export SHIM_LOG="$work/shim.log"
PATH="$work/bin:$PATH" FRAKTAL="$program" "$source_dir/scripts/movie-slurm.sh" slurm.mkv 3 "${movie[@]}" "${place[@]}" >out ||
    fail "the Slurm recipe ended with $?"
[ "$(head -1 shim.log)" = "1,2,3" ] || fail "the Slurm recipe's array: $(cat shim.log)"
raw slurm.mkv slurm.raw
cmp -s slurm.raw whole.raw || fail "the movie of the Slurm recipe differs from the single movie"
: >shim.log
mkdir -p again.mkv.segments
printf '%s\n' "3 $(printf '%q ' "${movie[@]}" "${place[@]}")" >again.mkv.segments/options
"$program" --movie again.mkv.segments/segment-2.mkv "${movie[@]}" "${place[@]}" --frames 2/3 >/dev/null 2>&1
PATH="$work/bin:$PATH" FRAKTAL="$program" "$source_dir/scripts/movie-slurm.sh" again.mkv 3 "${movie[@]}" "${place[@]}" >/dev/null ||
    fail "the resumed Slurm recipe ended with $?"
[ "$(head -1 shim.log)" = "1,3" ] || fail "the resumed Slurm recipe's array: $(cat shim.log)"
raw again.mkv again.raw
cmp -s again.raw whole.raw || fail "the resumed Slurm recipe's movie differs from the single movie"

# ---- .mp4 (H.264) and .webm (VP9): every frame there -------------------------------------------
"$program" --movie small.mp4 --size 160x120 --fps 10 --seconds 2 --iterations 200 --quality 30 "${place[@]}" >/dev/null 2>&1 ||
    fail "--movie small.mp4 ended with $?"
[ "$(stream small.mp4 codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames)" = "h264,160,120,yuv420p,10/1,20" ] ||
    fail "small.mp4: $(stream small.mp4 codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames)"
"$program" --movie small.webm --size 160x120 --fps 10 --seconds 1 --iterations 200 "${place[@]}" >/dev/null 2>&1 ||
    fail "--movie small.webm ended with $?"
[ "$(stream small.webm codec_name,width,height,nb_read_frames)" = "vp9,160,120,10" ] ||
    fail "small.webm: $(stream small.webm codec_name,width,height,nb_read_frames)"

# ---- A deep movie to 1e-300: the last frame is the true picture of the place ----------------------
deep=(--size 40x30 --fps 4 --seconds 1 --iterations 1000 --centre 0,1 --seed 5)
"$program" --movie deep.mkv "${deep[@]}" --scale 1e-300 >out 2>/dev/null || fail "the deep movie ended with $?"
[ "$(stream deep.mkv nb_read_frames)" = 4 ] || fail "deep.mkv has $(stream deep.mkv nb_read_frames) frames"
# shellcheck disable=SC2046
"$program" --render deep.png --size 40x30 --iterations 1000 $(sed 's/^[^:]*: //' out) >/dev/null
grep -q ' --scale 1e-300 ' out || fail "the deep movie's line: $(cat out)"
raw deep.png deep-exact.raw
frame deep.mkv 4 deep-last.raw
cmp -s deep-exact.raw deep-last.raw || fail "the deep movie's last frame is not the picture of its place"
# A frame between, below the float range (2^-126): its place line renders it exactly too.
"$program" --movie deep-3.mkv "${deep[@]}" --scale 1e-300 --frames 3-3 >line 2>/dev/null
grep -q ' --scale 1.4422495e-200 ' line || fail "frame 3 of the deep movie: $(cat line)"
# shellcheck disable=SC2046
"$program" --render deep-3.png --size 40x30 --iterations 1000 $(sed 's/^[^:]*: //' line) >/dev/null
raw deep-3.png deep-3-exact.raw
frame deep.mkv 3 deep-3.raw
cmp -s deep-3-exact.raw deep-3.raw || fail "frame 3 of the deep movie is not the picture of its place"

# ---- Bad command lines: status 2, the reason, nothing written -----------------------------------
while IFS='|' read -r expected args; do
    [ -n "$expected" ] || continue
    set +e
    # shellcheck disable=SC2086  # the table's words
    "$program" $args >out 2>err
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "$args: status $status"
    [ ! -s out ] || fail "$args: wrote to standard output"
    [ "$(head -1 err)" = "fraktal: $expected" ] || fail "$args: said '$(head -1 err)'"
done <<'TABLE'
--movie: 'bad.avi' is not a file name ending in .mkv, .mp4 or .webm|--movie bad.avi
--movie: 'bad.mkv.png' is not a file name ending in .mkv, .mp4 or .webm|--movie bad.mkv.png
an .mp4 movie needs even sides (its colour is at half size, 4:2:0), not 321x240|--movie bad.mp4 --size 321x240
an .webm movie needs even sides (its colour is at half size, 4:2:0), not 320x239|--movie bad.webm --size 320x239
a 20000x100 frame is larger than H.264 takes (139264 macroblocks, 16880 pixels a side)|--movie bad.mp4 --size 20000x100
a 16386x16000 frame is larger than VP9 takes (16384 pixels a side)|--movie bad.webm --size 16386x16000
a deep movie's frames are at most 32767 pixels a side|--movie bad.mkv --size 40000x10 --scale 1e-300
a movie's key frames are at most 65535 pixels a side (twice the movie's size)|--movie bad.mkv --size 40000x10 --keyframes
--fps: '0' is not a whole number from 1 to 240|--movie bad.mkv --fps 0
--fps: '241' is not a whole number from 1 to 240|--movie bad.mkv --fps 241
--fps: '29.97' is not a whole number from 1 to 240|--movie bad.mkv --fps 29.97
--seconds: '0' is not a number above 0 and at most 86400|--movie bad.mkv --seconds 0
--seconds: '-3' is not a number above 0 and at most 86400|--movie bad.mkv --seconds -3
--seconds: '86401' is not a number above 0 and at most 86400|--movie bad.mkv --seconds 86401
--seconds: 'nan' is not a number above 0 and at most 86400|--movie bad.mkv --seconds nan
--seconds: '0.04' at 25 frames a second gives fewer than 2 frames|--movie bad.mkv --fps 25 --seconds 0.04
--frames: '20-31' passes the movie's 30 frames|--movie bad.mkv --fps 10 --seconds 3 --frames 20-31
--frames: '31/31' asks for more parts than the movie's 30 frames|--movie bad.mkv --fps 10 --seconds 3 --frames 31/31
--frames: '0-3' is not A-B (frames A to B, from 1) or I/N (part I of N)|--movie bad.mkv --frames 0-3
--frames: '5-4' is not A-B (frames A to B, from 1) or I/N (part I of N)|--movie bad.mkv --frames 5-4
--quality: '52' is not a whole number from 0 to 51|--movie bad.mp4 --quality 52
--quality is only for .mp4 and .webm movies (an .mkv movie is lossless)|--movie bad.mkv --quality 10
--start-scale: '0' is not a positive number from 1e-1400 to 3.40282347e+38|--movie bad.mkv --start-scale 0
option '--keyframes' takes no value|--movie bad.mkv --keyframes=yes
--fps is only for --movie FILE|--fps 10
--keyframes is only for --movie FILE|--render bad.png --keyframes
--tile is only for --render FILE|--movie bad.mkv --tile 1/2
--render and --movie cannot be given together|--render bad.png --movie bad.mkv
TABLE
[ -z "$(find . -name 'bad*' -o -name '.fraktal-*')" ] || fail "a refused command line wrote $(find . -name 'bad*' -o -name '.fraktal-*')"

# ---- The target first, and stopping: nothing left behind ----------------------------------------
# Hours of work if it were started: a million steps beside c = 1/4, where orbits crawl.
long=(--size 2000x2000 --fps 30 --seconds 100 --iterations 1000000 --centre 0.25,0 --scale 2e-12)
set +e
timeout 60 "$program" --movie missing/m.mkv "${long[@]}" >out 2>err
status=$?
set -e
[ "$status" -eq 1 ] || fail "a missing folder: status $status"
[ "$(cat err)" = "fraktal: could not write missing/m.mkv: No such file or directory" ] || fail "a missing folder: $(cat err)"
# A disk that fills while the movie is written (here a file-size limit): told, nothing left.
set +e
bash -c 'ulimit -f 64; exec "$0" "$@"' "$program" --movie full.mkv "${movie[@]}" "${place[@]}" >out 2>err
status=$?
set -e
[ "$status" -eq 1 ] || fail "a disk full during the movie: status $status"
[ "$(tail -1 err)" = "fraktal: could not write full.mkv: File too large" ] || fail "a disk full during the movie: $(cat err)"
[ ! -e full.mkv ] || fail "a disk full during the movie left full.mkv"
# On a terminal: one progress line rewritten in place, the time left, then the frames made.
script -qec "'$program' --movie tty.mkv --size 160x120 --fps 10 --seconds 2 --iterations 3000 ${place[*]} >/dev/null" \
    /dev/null >tty-out </dev/null || fail "--movie on a terminal ended with $?"
grep -q $'\r\033\[Kfraktal: movie tty.mkv (160x120, 3000 steps): frame [0-9]* of 20, ' tty-out ||
    fail "no progress line on a terminal: $(cat -v tty-out)"
grep -q 'tty.mkv (160x120, 3000 steps): 20 frames in ' tty-out || fail "no closing line on a terminal: $(cat -v tty-out)"
echo old >kept.mp4
for stop in TERM:143 HUP:129 INT:130; do
    "$program" --movie kept.mp4 "${long[@]}" >out 2>err &
    pid=$!
    # Its stop handlers are in place once its temporary file is there (a loaded machine may take
    # more than a second to start it).
    for _ in $(seq 1 600); do [ -n "$(find . -maxdepth 1 -name '*.tmp')" ] && break; sleep 0.1; done
    sleep 0.2
    kill "-${stop%%:*}" "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    pid=""
    [ "$status" -eq "${stop##*:}" ] || fail "stopped by ${stop%%:*}: status $status"
    grep -q "^fraktal: stopped by SIG${stop%%:*}; kept.mp4 was not written$" err || fail "stopped by ${stop%%:*}: $(cat err)"
    [ ! -s out ] || fail "stopped by ${stop%%:*}: printed $(cat out)"
done
[ "$(cat kept.mp4)" = old ] || fail "a stopped movie changed the old kept.mp4"
[ -z "$(find . -name '.fraktal-*')" ] || fail "temporary files left: $(find . -name '.fraktal-*')"
echo "movies: all checks passed"
