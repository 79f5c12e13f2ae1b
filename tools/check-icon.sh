#!/usr/bin/env bash
# Draws the icon twice into scratch folders and compares both with the committed desktop/icons:
# the icon must be exactly what the generator makes. Also checks the desktop entry.
# Usage: tools/check-icon.sh path/to/fraktal_icon   (writes nothing into the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
generator="${1:?usage: tools/check-icon.sh path/to/fraktal_icon}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/b"
"$generator" "$work/a"
"$generator" "$work/b"
diff -r "$work/a" "$work/b"
for size in 64 128; do
    cmp "$work/a/fraktal-$size.png" "desktop/icons/fraktal-$size.png"
    # A real PNG of the right size with an alpha channel, as any reader sees it.
    [ "$(identify -format '%m %wx%h %[channels]' "desktop/icons/fraktal-$size.png")" = "PNG ${size}x${size} srgba" ] ||
        { echo "desktop/icons/fraktal-$size.png: $(identify "desktop/icons/fraktal-$size.png")" >&2; exit 1; }
done
desktop-file-validate desktop/fraktal.desktop
echo "icon matches the generator; desktop entry valid"
