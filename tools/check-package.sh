#!/usr/bin/env bash
# Builds the Debian package from a built build folder into a scratch folder (cpack -G DEB), then
# checks its name, its file list against the repository's run-time data, its control fields and
# the Depends computed from the binary. Installing it needs a clean machine and is done by hand.
# Usage: tools/check-package.sh build-folder version
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: tools/check-package.sh build-folder version}" && pwd)"
version="${2:?usage: tools/check-package.sh build-folder version}"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch="$(dpkg --print-architecture)"
deb="$work/fraktal_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no fraktal_${version}_${arch}.deb in: $(ls "$work")"

# Every file, exactly: the program, its movie encoder, the data in the repository's layout, the desktop entry, the icons.
{
    echo "./usr/bin/fraktal"
    echo "./usr/lib/fraktal/fraktal_movie.so"
    (cd "$source_dir" && find bmps textstyles -type f -printf './usr/share/fraktal/%p\n')
    echo "./usr/share/applications/fraktal.desktop"
    echo "./usr/share/man/man6/fraktal.6.gz"
    for size in 64 128; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/fraktal.png"; done
} | sort >"$work/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -tf - | grep -v '/$' | sort >"$work/files"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected list"

# Owned by root, the program executable, the data readable by all and writable by none but root.
dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '$1 !~ /^d/' >"$work/modes"
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/fraktal$' "$work/modes" || fail "usr/bin/fraktal: $(grep bin/fraktal "$work/modes")"
bad=$(grep -v '/usr/bin/fraktal$' "$work/modes" | grep -v '^-rw-r--r-- root/root ' || true)
[ -z "$bad" ] || fail "data files with other modes or owners: $bad"
# The desktop entry in the package is valid as installed.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/fraktal.desktop" || fail "desktop entry"
cmp -s "$work/root/usr/share/fraktal/textstyles/Comic Color.txt" "$source_dir/textstyles/Comic Color.txt" ||
    fail "the packaged text style differs from the repository's"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fraktal ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description missing"

# Depends, computed from the binary and the movie encoder, plus the overlay's font that is read at run time.
depends="$(field Depends)"
for package in libc6 libstdc++6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libpixman-1-0 libhwy1 libavcodec59 libavformat59 fonts-dejavu-core; do
    echo "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -q "^$package\( \|$\)" ||
        fail "Depends lacks $package: $depends"
done
# Nothing that only building needs.
echo "$depends" | grep -Eq -- '-dev\b|gtest|benchmark' && fail "Depends names a build-only package: $depends"
echo "package fraktal_${version}_${arch}.deb: $(wc -l <"$work/files") files; Depends: $depends"
