#!/usr/bin/env bash
# The Windows icon kept in data/ is the drawing the window shows: it holds the
# sizes 16 to 256 and no other, each one pixel for pixel the PNG that
# render_icon makes of that size now. A changed drawing fails here until
# `cmake --build BUILD --target windows_icon` writes the icon again.
# Usage: windows_icon_test.sh ICO RENDERED_ICON_DIR
set -euo pipefail
ico=$(readlink -f "$1")
rendered=$(readlink -f "$2")
fail() { echo "FAILED: $*"; exit 1; }
for tool in icotool convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh test installs it)"
done
work=$(mktemp -d /tmp/tavrin-ico-XXXXXX)
trap 'rm -rf "$work"' EXIT

sizes=$(icotool -l "$ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32 .*/\1x\2/p' |
        tr '\n' ' ')
[[ $sizes == "16x16 24x24 32x32 48x48 64x64 128x128 256x256 " ]] ||
  fail "the icon holds '$sizes' (32-bit), not 16 to 256 pixels"
icotool -x -o "$work" "$ico"
for size in 16 24 32 48 64 128 256; do
  png=$rendered/${size}x${size}/apps/orlune-tavrin.png
  [[ -f $png ]] || fail "render_icon made no $png"
  # Straight RGBA bytes: the same pixels whatever the files' encodings.
  convert "$png" -depth 8 rgba:"$work/want.rgba"
  convert "$work"/*_${size}x${size}x32.png -depth 8 rgba:"$work/got.rgba"
  cmp -s "$work/want.rgba" "$work/got.rgba" ||
    fail "the ${size}px image of $ico is not the drawing (cmake --build BUILD --target windows_icon)"
done
echo "1 passed, 0 failed"
