#!/usr/bin/env bash
# Regenerates the skin and the text style into a scratch folder and compares them byte for byte
# with the committed bmps/GUI and textstyles: the artwork must be exactly what the generator makes.
# Usage: tools/check-artwork.sh path/to/fraktal_artgen
set -euo pipefail
cd "$(dirname "$0")/.."
artgen="${1:?usage: tools/check-artwork.sh path/to/fraktal_artgen}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$artgen" "$work" >/dev/null
"$artgen" "$work/again" >/dev/null
diff -r "$work/bmps" "$work/again/bmps"
diff -r "$work/textstyles" "$work/again/textstyles"
diff -r "$work/bmps/GUI" bmps/GUI
diff -r "$work/textstyles" textstyles
echo "artwork matches the generator"
