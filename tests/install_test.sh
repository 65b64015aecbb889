#!/usr/bin/env bash
# cmake --install into a scratch prefix puts the programs, the desktop entry (which
# desktop-file-validate accepts), the icon in every size and the man page (which
# groff formats without a warning); the demo generator makes an iPod folder whose
# list tavrin-cli shows with the untitled song left out.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(readlink -f "$1")
src=$(readlink -f "$2")
fail() { echo "FAILED: $*"; exit 1; }
for tool in desktop-file-validate groff man lame ffmpeg; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh test installs it)"
done
/usr/bin/python3 -c 'import mutagen' 2>/dev/null || fail "mutagen is missing (scripts/deps.sh test installs python3-mutagen)"

work=$(mktemp -d /tmp/tavrin-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected=(bin/tavrin bin/tavrin-cli share/applications/orlune-tavrin.desktop
          share/icons/hicolor/scalable/apps/orlune-tavrin.svg share/man/man1/tavrin-cli.1)
for size in 16 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/orlune-tavrin.png")
done
for f in "${expected[@]}"; do
  [[ -s $work/prefix/$f ]] || fail "not installed: $f"
done
[[ -x $work/prefix/bin/tavrin && -x $work/prefix/bin/tavrin-cli ]] || fail "programs not executable"
desktop-file-validate "$work/prefix/share/applications/orlune-tavrin.desktop" ||
  fail "the desktop entry does not validate"
for size in 16 256; do
  # The PNG header gives the size: width and height at bytes 16..23.
  dims=$(od -An -tu1 -j16 -N8 "$work/prefix/share/icons/hicolor/${size}x${size}/apps/orlune-tavrin.png" |
         awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ $dims == "${size}x${size}" ]] || fail "the ${size}px icon is $dims"
done
warnings=$(groff -man -Tutf8 -ww "$work/prefix/share/man/man1/tavrin-cli.1" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "groff warns: $warnings"
# Each output is taken whole before it is searched: grep -q leaving early would
# end the writer with SIGPIPE, which pipefail reports as a failure.
page=$(man -l "$work/prefix/share/man/man1/tavrin-cli.1" 2>/dev/null) || fail "man fails"
grep -q 'list and copy the music' <<<"$page" || fail "man does not show the page"

/usr/bin/python3 "$src/tests/make_ipod.py" demo "$work/demo" >/dev/null
files=$(find "$work/demo/iPod_Control/Music" -type f | wc -l)
[[ $files -eq 43 ]] || fail "the demo has $files files"
listed=$("$work/prefix/bin/tavrin-cli" list --root "$work/demo" 2>/dev/null | wc -l)
[[ $listed -eq 39 ]] || fail "tavrin-cli lists $listed songs of the demo, not 39"
listed=$("$work/prefix/bin/tavrin-cli" list --all --root "$work/demo" 2>/dev/null | wc -l)
[[ $listed -eq 42 ]] || fail "tavrin-cli list --all lists $listed songs of the demo, not 42"
list=$("$work/prefix/bin/tavrin-cli" list --root "$work/demo" 2>/dev/null)
grep -q $'\t夜の電車\t' <<<"$list" || fail "no Unicode title in the list"
info=$("$work/prefix/bin/tavrin-cli" info --json "$work/demo/iPod_Control/Music/F07/D007.mp3")
grep -q '"Vbr": true' <<<"$info" || fail "no VBR song in the demo"
echo "1 passed, 0 failed"
