#!/usr/bin/env bash
# The program as a terminal user meets it, with no display at all: --help and --version, bad
# command lines (status 2, the reason and the usage on standard error), the manual page naming the
# same options as the help, and --render: the file and its line, the line read back giving the same
# file, PNG with its place options read back by --from, repeatable seeds, a progress line only on a
# terminal, Ctrl+C, SIGTERM and SIGHUP leaving no file (nor a temporary one) and an old file
# untouched, a file that cannot be written refused before the work, files that are no pictures
# given to --from, and --join.
# Usage: tests/app/test_cli.sh path/to/fraktal source-folder version
set -euo pipefail
fraktal="${1:?usage: test_cli.sh fraktal source-folder version}"
source_dir="${2:?usage: test_cli.sh fraktal source-folder version}"
version="${3:?usage: test_cli.sh fraktal source-folder version}"
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# ---- --version and --help: standard output, status 0, nothing on standard error ----------------
[ "$("$fraktal" --version 2>err)" = "fraktal $version" ] || fail "--version: $("$fraktal" --version)"
[ ! -s err ] || fail "--version wrote to standard error"
"$fraktal" --help >help 2>err || fail "--help ended with $?"
[ ! -s err ] || fail "--help wrote to standard error"
head -1 help | grep -q '^usage: fraktal ' || fail "--help does not start with the usage"
grep -q '^Controls:' help || fail "--help lacks the controls"

# ---- The manual page names every option of the help, and nothing else ---------------------------
manpage="$source_dir/app/fraktal.6"
warnings=$(groff -man -ww -z "$manpage" 2>&1) || fail "groff failed on the manual page"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
grep -o -- '--[a-z]*' help | sort -u >help-options
# The options' section (the examples also name other programs' options).
sed -n '/^\.SH OPTIONS/,/^\.SH CONTROLS/p' "$manpage" | sed 's/\\-/-/g' | grep -o -- '--[a-z]*' | sort -u >man-options
diff help-options man-options >/dev/null || fail "help and manual page name other options: $(diff help-options man-options)"

# ---- The README's excerpt of --help is what --help prints -----------------------------------------
sed -n '/^    \$ fraktal --help$/,/^$/p' "$source_dir/README.md" | sed '1d;$d' | sed 's/^    //' | grep -vx '\.\.\.' >excerpt
[ -s excerpt ] || fail "no --help excerpt in the README"
while IFS= read -r line; do
    grep -qxF -- "$line" help || fail "the README shows a help line that --help does not print: '$line'"
done <excerpt

# ---- Bad command lines: status 2, one line of reason, then the usage ---------------------------
bad() {
    local expected="$1"; shift
    set +e
    "$fraktal" "$@" >out 2>err
    local status=$?
    set -e
    [ "$status" -eq 2 ] || fail "$*: status $status"
    [ ! -s out ] || fail "$*: wrote to standard output"
    [ "$(head -1 err)" = "fraktal: $expected" ] || fail "$*: said '$(head -1 err)'"
    sed -n 2p err | grep -q '^usage: fraktal ' || fail "$*: no usage after the reason"
}
bad "unknown option '--bogus'" --bogus
bad "unexpected argument 'picture.bmp'" picture.bmp
bad "option '--scale' needs a value" --scale
bad "--scale: '0' is not a positive number from 1e-1400 to 3.40282347e+38" --scale 0
bad "--formula: 'nope' is not one of mandelbrot, julia, velorine and polynom" --formula=nope
bad "--size is only for --render FILE or --movie FILE" --size 10x10
bad "--size: '65536x10' is not WxH with each side from 1 to 65535" --render x.bmp --size 65536x10
bad "a 65535x21846 BMP file would pass the format's 4294967295 bytes; write a PNG or a smaller part" \
    --render x.bmp --size 65535x21846
bad "--render: 'x.jpg' is not a file name ending in .png or .bmp" --render x.jpg
bad "--region: '10x10+795+0' does not lie inside the 800x600 picture" --render x.png --region 10x10+795+0
bad "--tile: '5/4' is not I/N: band I of N, 1 <= I <= N <= 65535" --render x.png --tile 5/4
bad "unexpected argument '--help'" --render x.png -- --help
[ ! -e x.bmp ] && [ ! -e x.png ] && [ ! -e x.jpg ] || fail "a refused command line wrote a file"

# ---- --render: the file, its line, and the line read back ---------------------------------------
"$fraktal" --render a.bmp --size 81x60 --iterations 60 --seed 3 >out 2>err || fail "--render ended with $?"
[ ! -s err ] || fail "--render wrote to standard error when it is not a terminal: $(cat err)"
[ "$(head -c 2 a.bmp)" = BM ] || fail "a.bmp is not a BMP"
[ "$(stat -c %s a.bmp)" -eq $((54 + 244 * 60)) ] || fail "a.bmp has $(stat -c %s a.bmp) bytes"
[ "$(wc -l <out)" -eq 1 ] || fail "--render printed $(wc -l <out) lines"
grep -Eq '^a\.bmp: --formula mandelbrot --centre 0,0 --scale 3 --julia -0\.76,-0\.3375 --palette 0,0,0(/[0-9]+,[0-9]+,[0-9]+){10}$' out ||
    fail "the line: $(cat out)"
# shellcheck disable=SC2046  # the printed options are words
"$fraktal" --render b.bmp --size 81x60 --iterations 60 $(sed 's/^a\.bmp: //' out) >/dev/null
cmp -s a.bmp b.bmp || fail "the printed line renders another picture"
"$fraktal" --render c.bmp --size 81x60 --iterations 60 --seed 3 >/dev/null
cmp -s a.bmp c.bmp || fail "the same seed drew another palette"
"$fraktal" --render d.bmp --size 81x60 --iterations 60 --seed 4 >/dev/null
cmp -s a.bmp d.bmp && fail "another seed drew the same palette"
rm -f b.bmp c.bmp d.bmp

# ---- PNG: the same pixels, the place options inside, read back by --from ------------------------
"$fraktal" --render a.png --size 81x60 --iterations 60 --seed 3 >out 2>err || fail "--render a.png ended with $?"
cp out a.line
[ "$(head -c 8 a.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "a.png is not a PNG"
grep -q '^a\.png: --formula mandelbrot ' out || fail "the PNG's line: $(cat out)"
# libvips reads both files on its own (Debian's libvips-tools, which scripts/common.sh installs):
# without it the pixels would go unchecked, which is no pass.
command -v vips >/dev/null || fail "no vips to compare the PNG's pixels with the BMP's (install libvips-tools)"
vips rawsave a.png a.raw || fail "vips could not read a.png"
vips rawsave a.bmp b.raw || fail "vips could not read a.bmp"
cmp -s a.raw b.raw || fail "the PNG and the BMP hold other pixels"
"$fraktal" --render b.png --from a.png --size 81x60 --iterations 60 >/dev/null || fail "--from a.png ended with $?"
cmp -s a.png b.png || fail "--from a.png renders another picture"
"$fraktal" --render c.png --from a.png --scale 1 --size 81x60 --iterations 60 >out
grep -q ' --scale 1 ' out || fail "an option after --from does not override it: $(cat out)"
bad "--from: cannot take the place options of 'a.bmp': not a PNG file" --from a.bmp
# Files that are no pictures at all: told at once, a FIFO nobody writes to included.
mkfifo fifo.png
bad "--from: cannot take the place options of 'fifo.png': it is not a regular file" --from fifo.png
bad "--from: cannot take the place options of '.': it is a folder" --from .
head -c 60 a.png >cut.png
bad "--from: cannot take the place options of 'cut.png': it ends early: the file is truncated" --from cut.png
# A part needs the whole picture's palette, even with a seed.
bad "--tile: a part needs the whole picture's palette, given with --palette or --from (a drawn one, seeded or not, may differ from part to part)" \
    --render t.png --tile 1/2 --seed 3

# ---- --join: bands of any heights back into the whole picture, with the whole's text -----------
for i in 1 2 3; do
    "$fraktal" --render "t$i.png" --from a.png --size 81x60 --iterations 60 --tile "$i/3" >/dev/null
done
"$fraktal" --render t4.png --from a.png --size 81x60 --iterations 60 --region 81x7+0+53 >/dev/null
"$fraktal" --render t5.png --from a.png --size 81x60 --iterations 60 --region 81x53+0+0 >/dev/null
"$fraktal" --join j.png t1.png t2.png t3.png >out 2>err || fail "--join ended with $?: $(cat err)"
[ "$(cat out)" = "j.png: $(sed 's/^a\.png: //' a.line)" ] || fail "--join printed $(cat out)"
"$fraktal" --render k.png --from j.png --size 81x60 --iterations 60 >/dev/null
cmp -s k.png a.png || fail "--from on the joined file renders another picture"
"$fraktal" --join j2.png t5.png t4.png >/dev/null || fail "--join of a region and a band ended with $?"
join_refused() {
    local expected="$1"; shift
    set +e
    "$fraktal" --join r.png "$@" >out 2>err
    local status=$?
    set -e
    [ "$status" -eq 1 ] || fail "--join $*: status $status"
    [ "$(cat err)" = "fraktal: cannot join $expected" ] || fail "--join $*: $(cat err)"
    [ ! -e r.png ] || fail "--join $*: wrote r.png"
}
join_refused "t1.png: the parts end at row 20 of the 60 rows" t1.png
join_refused "t3.png: it starts at row 40, the parts before it end at row 20" t1.png t3.png t2.png
join_refused "t1.png: it starts at row 0, the parts before it end at row 60" t1.png t2.png t3.png t1.png
"$fraktal" --render o.png --from a.png --scale 2 --size 81x60 --iterations 60 --tile 2/3 >/dev/null
join_refused "o.png: it shows another place or palette than t1.png" t1.png o.png t3.png
join_refused "cut.png: it ends early: the file is truncated" t1.png cut.png
rm -f a.png b.png c.png a.raw b.raw t?.png j.png j2.png k.png o.png cut.png fifo.png

# ---- Progress: one line rewritten in place on a terminal ----------------------------------------
script -qec "'$fraktal' --render p.bmp --size 300x200 --iterations 10000 --centre -0.1,0 --scale 0.1 >/dev/null" \
    /dev/null >tty-out </dev/null || fail "--render on a terminal ended with $?"
grep -Eq 'rendering p.bmp \(300x200, 10000 steps\): band ([0-9]+) of \1, 100%, done' tty-out ||
    fail "no progress on a terminal: $(cat -v tty-out)"
[ -f p.bmp ] || fail "p.bmp not written under a terminal"
rm -f p.bmp

# ---- Stopping: no file, no temporary file, an old file untouched -------------------------------
temporary() { [ -n "$(find . -maxdepth 1 -name '*.fraktal-*.tmp')" ]; }
stop() {
    local signal="$1" status="$2" name="$3"
    temporary && fail "a temporary file is there before the render: $(find . -maxdepth 1 -name '*.fraktal-*.tmp')"
    # Hours of work: beside the parabolic point c = 1/4 orbits crawl, neither escaping nor settling
    # on an exact cycle within a million steps.
    "$fraktal" --render "$name" --size 2000x2000 --iterations 1000000 --centre 0.25,0 --scale 2e-12 >out 2>err &
    pid=$!
    # Its temporary file, named after the target, exists once its stop handlers are in place (slow
    # to come under the sanitizers): the signal goes then, not after a guess of how long that takes.
    local waited=0
    until temporary; do
        kill -0 "$pid" 2>/dev/null || fail "stopped by $signal: the render ended before it was stopped: $(cat err)"
        [ "$waited" -lt 600 ] || fail "stopped by $signal: no temporary file named after $name within 60 s"
        sleep 0.1
        waited=$((waited + 1))
    done
    kill "-$signal" "$pid"
    set +e
    wait "$pid"
    local got=$?
    set -e
    pid=""
    [ "$got" -eq "$status" ] || fail "stopped by $signal: status $got"
    [ "$(wc -l <err)" -eq 1 ] || fail "stopped by $signal: $(cat err)"
    grep -q "^fraktal: stopped by SIG$signal; $name was not written$" err || fail "stopped by $signal: $(cat err)"
    [ ! -s out ] || fail "stopped by $signal: printed $(cat out)"
}
stop INT 130 e.bmp
[ ! -e e.bmp ] || fail "Ctrl+C left e.bmp"
stop HUP 129 h.png
[ ! -e h.png ] || fail "SIGHUP left h.png"
echo old >f.bmp
stop TERM 143 f.bmp
[ "$(cat f.bmp)" = old ] || fail "a stopped render changed the old f.bmp"
leftovers=$(find . -name '*.fraktal-*.tmp')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# ---- A file that cannot be written: status 1, one line, before the work --------------------------
# Each of these renders would take hours (a million steps beside c = 1/4, where orbits neither
# escape nor settle on a cycle) if it were started, so an answer within the timeout means the
# target was tried first.
unwritable() {
    local name="$1" expected="$2"; shift 2
    set +e
    timeout 60 "$@" --size 3000x3000 --iterations 1000000 --centre 0.25,0 --scale 2e-12 >out 2>err
    local status=$?
    set -e
    [ "$status" -eq 1 ] || fail "$name: status $status"
    [ "$(cat err)" = "$expected" ] || fail "$name: $(cat err)"
    [ ! -s out ] || fail "$name: printed its line"
}
unwritable "a missing folder" "fraktal: could not write missing/g.bmp: No such file or directory" \
    "$fraktal" --render missing/g.bmp
mkdir folder.png
unwritable "a folder in the way" "fraktal: could not write folder.png: Is a directory" "$fraktal" --render folder.png
# A full disk, here a file-size limit: the BMP's room is taken before the work.
unwritable "no room for the BMP" "fraktal: could not write big.bmp: File too large" \
    bash -c 'ulimit -f 64; exec "$0" "$@"' "$fraktal" --render big.bmp
# A disk that fills while a PNG is written (its size is not known ahead): told, nothing left.
set +e
bash -c 'ulimit -f 64; exec "$0" "$@"' "$fraktal" --render full.png --size 2000x2000 --iterations 60 >out 2>err
status=$?
set -e
[ "$status" -eq 1 ] || fail "a disk full during the PNG: status $status"
[ "$(cat err)" = "fraktal: could not write full.png: File too large" ] || fail "a disk full during the PNG: $(cat err)"
[ ! -e full.png ] || fail "a disk full during the PNG left full.png"
if [ "$(id -u)" -ne 0 ]; then  # the superuser writes into read-only folders
    mkdir locked
    chmod 555 locked
    unwritable "a read-only folder" "fraktal: could not write locked/g.png: Permission denied" \
        "$fraktal" --render locked/g.png
fi
leftovers=$(find . -name '*.fraktal-*.tmp')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

echo "command line: all checks passed"
