#!/usr/bin/env bash
# Sets tavrin-cli.exe, under Wine, against the Linux tavrin-cli on the same inputs:
# info on the seed files, list and export (plain and organized) of a generated iPod
# under folder names that are not ASCII, and the search for an iPod among drive
# letters of each kind. Their answers must be the same bytes once the two
# systems' ways of writing a path are set aside.
#
# Usage: windows_compare.sh LINUX_CLI WINDOWS_BUILD_DIR SOURCE_DIR
set -euo pipefail

linux=$(realpath "$1")
build=$(realpath "$2")
src=$(realpath "$3")
windows=$build/cli/tavrin-cli.exe
wine_run=$src/cmake/wine-run.sh
export TAVRIN_WINE_BUILD=$build
export WINEPREFIX=${WINEPREFIX:-$build/wine}

work=$(mktemp -d)
failures=0
cleanup() {
  rm -f "$WINEPREFIX/dosdevices/"{m:,n:,o:}
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "DIFFERS: $1"
  failures=$((failures + 1))
}

# The Windows side's paths (Z:\work\x, escaped in JSON as Z:\\work\\x) as Linux
# writes them; drive letters that stand for a folder are given back their folder.
unixify() {
  /usr/bin/python3 -c '
import re, sys
drives = dict(arg.split("=", 1) for arg in sys.argv[1:])
def linux(m):
    drive, rest = m.group(1).upper(), m.group(2)
    rest = rest.replace("\\\\" if "\\\\" in rest else "\\", "/")
    return ("" if drive == "Z" else drives.get(drive, drive + ":")) + rest
text = sys.stdin.buffer.read().decode("utf-8", "surrogateescape")
text = re.sub(r"\b([A-Za-z]):([\\/][^\"\t\n]*)", linux, text)
sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))
' "$@"
}

# Runs both programs with the same arguments (the Windows side sees Z: paths),
# and compares exit status, standard output and standard error.
same() {
  local label=$1
  shift
  local args_linux=() args_windows=() a
  for a in "$@"; do
    args_linux+=("$a")
    if [[ $a == /* ]]; then args_windows+=("Z:$a"); else args_windows+=("$a"); fi
  done
  set +e
  "$linux" "${args_linux[@]}" >"$work/l.out" 2>"$work/l.err"
  local lrc=$?
  # An export run again finds its copies already there: each side starts empty.
  [[ -n ${fresh:-} ]] && rm -rf "$fresh"
  "$wine_run" "$windows" "${args_windows[@]}" >"$work/w.raw" 2>"$work/w.err.raw"
  local wrc=$?
  set -e
  unixify <"$work/w.raw" >"$work/w.out"
  # Wine's own complaints (a client losing its server as the server winds
  # down between runs) are not the program's words.
  grep -av '^wine client error:' "$work/w.err.raw" | unixify >"$work/w.err" || true
  [[ $lrc == "$wrc" ]] || fail "$label: exit status $lrc on Linux, $wrc on Windows"
  cmp -s "$work/l.out" "$work/w.out" || {
    fail "$label: standard output"
    diff "$work/l.out" "$work/w.out" | head -n 10 || true
  }
  cmp -s "$work/l.err" "$work/w.err" || {
    fail "$label: standard error"
    diff "$work/l.err" "$work/w.err" | head -n 10 || true
  }
  # Windows output carries "\n" alone, as Linux's does.
  if grep -q $'\r' "$work/w.raw"; then fail "$label: carriage returns in the output"; fi
}

# Every file below a folder with a digest of its content, relative names.
tree() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha1sum)
}

echo "== info on the seed files"
(cd "$src/fuzz/seeds" && for f in *.mp3; do
  cp "$f" "$work/$f"
done)
cp "$src/fuzz/seeds/demo.mp3" "$work/Björk – Jóga 日本.mp3"
(
  cd "$work"
  for f in *.mp3; do
    same "info --json $f" info --json "$f"
  done
  same "info, human form" info "Björk – Jóga 日本.mp3" demo.mp3 missing.mp3
)
cd "$work"

echo "== list and export of a generated iPod under names that are not ASCII"
ipod="$work/iPöd 東京"
/usr/bin/python3 "$src/tests/make_ipod.py" library "$ipod" 40 --source "$src/fuzz/seeds/demo.mp3"
same "list --json" list --json --root "$ipod"
same "list" list --root "$ipod"
fresh="$work/Müsik 音楽/plain" same "export" export "$work/Müsik 音楽/plain" --root "$ipod"
fresh="$work/Müsik 音楽/organized" same "export --organize" export "$work/Müsik 音楽/organized" \
  --organize --root "$ipod"
# The Windows copies went to the same folders after the Linux ones: make them again
# apart, and compare the trees.
for mode in plain organized; do
  flag=()
  [[ $mode == organized ]] && flag=(--organize)
  "$linux" export "$work/linux-$mode" "${flag[@]}" --root "$ipod" >/dev/null
  "$wine_run" "$windows" export "Z:$work/windows-$mode" "${flag[@]}" --root "Z:$ipod" >/dev/null || true
  if ! diff <(tree "$work/linux-$mode") <(tree "$work/windows-$mode") >"$work/tree.diff"; then
    fail "export $mode: the copies"
    head -n 10 "$work/tree.diff"
  fi
done
same "export folder on the iPod" export "$ipod/iPod_Control/Music/F00" --root "$ipod"

echo "== finding the iPod among drive letters"
# M: a removable iPod, N: an iPod on a fixed disk, O: an empty removable drive.
# Wine reads the kinds of drives from the registry when its server starts.
fixed=$work/fixed
empty=$work/empty
/usr/bin/python3 "$src/tests/make_ipod.py" library "$fixed" 3 --source "$src/fuzz/seeds/demo.mp3"
mkdir -p "$empty"
"$wine_run" reg add 'HKLM\Software\Wine\Drives' /v m: /d floppy /f >/dev/null 2>&1
"$wine_run" reg add 'HKLM\Software\Wine\Drives' /v n: /d hd /f >/dev/null 2>&1
"$wine_run" reg add 'HKLM\Software\Wine\Drives' /v o: /d floppy /f >/dev/null 2>&1
wineserver -k || true
ln -sfn "$ipod" "$WINEPREFIX/dosdevices/m:"
ln -sfn "$fixed" "$WINEPREFIX/dosdevices/n:"
ln -sfn "$empty" "$WINEPREFIX/dosdevices/o:"
"$linux" list --json --root "$ipod" >"$work/want"
"$wine_run" "$windows" list --json >"$work/found.raw" 2>"$work/found.err" || true
unixify "M=$ipod" <"$work/found.raw" >"$work/found"
if ! cmp -s "$work/want" "$work/found"; then
  fail "the removable iPod on M: is found and listed"
  head -n 3 "$work/found.raw" "$work/found.err"
fi
grep -q '"Path": "M:\\\\iPod_Control' "$work/found.raw" || fail "songs are named on drive M:"
rm "$WINEPREFIX/dosdevices/m:"
set +e
"$wine_run" "$windows" list >/dev/null 2>"$work/none.err"
rc=$?
set -e
[[ $rc == 3 ]] || {
  fail "a fixed iPod and an empty removable drive are passed over (exit $rc, want 3)"
  cat "$work/none.err"
}

if ((failures)); then
  echo "$failures differences between Windows and Linux"
  exit 1
fi
echo "Windows and Linux agree"
