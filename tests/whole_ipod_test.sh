#!/usr/bin/env bash
# A whole generated iPod: songs made by ffmpeg (MP3 with an ID3v2 tag, AAC and
# Apple Lossless with MP4 tags, an MP3 with only an ID3v1 tag) under iPod-like
# names, and a database written by libgpod that names them all and holds two
# playlists. tavrin-cli must list and export every song with --all, and write
# playlists whose every entry names an exported file; without --all it lists
# the ID3v2 songs alone and says that others were left out.
# Usage: whole_ipod_test.sh TAVRIN_CLI MAKE_ITUNESDB
# Fails without ffmpeg or the libgpod fixture maker: scripts/deps.sh test installs
# ffmpeg and libgpod-dev.
set -euo pipefail

fail() { echo "FAILED: $*"; exit 1; }
[[ -n ${2:-} && -x ${2:-} ]] || fail "make_itunesdb was not built (libgpod-dev is missing)"
command -v ffmpeg >/dev/null || fail "ffmpeg is missing"
cli=$(readlink -f "$1")
make_db=$(readlink -f "$2")
here=$(dirname "$(readlink -f "$0")")

work=$(mktemp -d /tmp/tavrin-whole-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }

ipod=$work/ipod
music=$ipod/iPod_Control/Music
/usr/bin/python3 "$here/make_ipod.py" whole "$ipod" --make-itunesdb "$make_db" ||
  fail "make_ipod.py whole"
# The ID3v1-only song really carries no ID3v2 tag, and an ID3v1 one.
[[ $(head -c 3 "$music/F03/POIU.mp3") != ID3 ]] || fail "the ID3v1 song has an ID3v2 tag"
[[ $(tail -c 128 "$music/F03/POIU.mp3" | head -c 3) == TAG ]] || fail "the ID3v1 song has no ID3v1 tag"

tab=$'\t'
titles=("Intro" "日本語の歌" "Lossless Song" "Old Tag" "Outro")
sources=("F00/KJHG.mp3" "F01/ZXCV.m4a" "F02/ASDF.m4a" "F03/POIU.mp3" "F00/QWER.mp3")

# --- list --all names every song
"$cli" list --all --root "$ipod" > "$work/list.txt" 2> "$work/list.err" || fail "list --all: $(cat "$work/list.err")"
[[ $(wc -l < "$work/list.txt") -eq 5 ]] || fail "list --all gave $(wc -l < "$work/list.txt") songs: $(cat "$work/list.txt")"
for t in "${titles[@]}"; do
  cut -f2 "$work/list.txt" | grep -qxF "$t" || fail "list --all lacks $t"
done
grep -q "left out" "$work/list.err" && fail "list --all still leaves songs out: $(cat "$work/list.err")"
ok "list --all lists every song"

"$cli" playlists --root "$ipod" > "$work/playlists.txt" 2>/dev/null || fail "playlists"
[[ $(cat "$work/playlists.txt") == "Road Trip${tab}5 songs"$'\n'"Späť: Best/Worst${tab}3 songs" ]] ||
  fail "playlists: $(cat "$work/playlists.txt")"
ok "playlists names both playlists"

# Every song copied once, byte for byte (but for the names the database gives
# a song whose file lacks them), with its own kind of extension, into dest.
check_export() {
  local dest=$1
  [[ $(find "$dest" -type f \( -name '*.mp3' -o -name '*.m4a' \) | wc -l) -eq 5 ]] ||
    fail "$dest holds $(find "$dest" -type f | sort)"
  for i in "${!titles[@]}"; do
    local src=$music/${sources[i]} ext=${sources[i]##*.} copy
    copy=$(find "$dest" -type f -name "* ${titles[i]}.$ext")
    [[ -n $copy && $(wc -l <<< "$copy") -eq 1 ]] || fail "no single .$ext copy of ${titles[i]} in $dest"
    if [[ ${sources[i]} == */POIU.mp3 ]]; then
      # Only the database names the song with an ID3v1 tag alone: its copy
      # gains an ID3v2 tag of those names before the song's own bytes.
      tail -c "$(stat -c %s "$src")" "$copy" | cmp -s "$src" - ||
        fail "$copy is not the ID3v2-named $src"
      head -c 3 "$copy" | grep -q ID3 || fail "$copy was given no ID3v2 tag"
    else
      cmp -s "$src" "$copy" || fail "$copy differs from $src"
    fi
  done
}

# Every entry of every playlist in folder names an exported file below dest;
# the playlists hold wanted entries each (Road Trip first, then the other).
check_playlists() {
  local folder=$1 dest=$2 real_dest
  real_dest=$(readlink -f "$dest")
  local files=("$folder/Road Trip.m3u8" "$folder/Späť_ Best_Worst.m3u8")
  local wanted=(5 3)
  [[ $(find "$folder" -maxdepth 1 -name '*.m3u8' | wc -l) -eq 2 ]] ||
    fail "playlists in $folder: $(ls "$folder")"
  for k in 0 1; do
    local pl=${files[k]} entries=0 line target
    [[ -f $pl ]] || fail "no $pl"
    [[ $(head -n 1 "$pl") == "#EXTM3U" ]] || fail "$pl does not begin with #EXTM3U"
    ! grep -q $'\r' "$pl" || fail "$pl has carriage returns"
    while IFS= read -r line; do
      [[ -z $line || $line == \#* ]] && continue
      entries=$((entries + 1))
      [[ $line != /* ]] || fail "$pl names $line by an absolute path"
      target=$(cd "$(dirname "$pl")" && readlink -f -- "$line") || fail "$pl: $line leads nowhere"
      [[ -f $target ]] || fail "$pl names $line, which is not there"
      [[ $target == "$real_dest"/* ]] || fail "$pl names $target, outside the export"
    done < "$pl"
    [[ $entries -eq ${wanted[k]} ]] || fail "$pl has $entries entries, not ${wanted[k]}"
    [[ $(grep -c '^#EXTINF:2,' "$pl") -eq $entries ]] || fail "$pl lacks #EXTINF lines: $(cat "$pl")"
  done
}

# --- export --all --playlists: songs and playlists in one folder
dest=$work/Export
"$cli" export "$dest" --all --playlists --root "$ipod" > "$work/export.txt" 2>&1 ||
  fail "export: $(cat "$work/export.txt")"
grep -qF "Wrote 2 playlists to $dest." "$work/export.txt" || fail "export said: $(cat "$work/export.txt")"
grep -q "left out" "$work/export.txt" && fail "export left entries out: $(cat "$work/export.txt")"
check_export "$dest"
check_playlists "$dest" "$dest"
grep -qxF "Ærøskøbing Band - Intro" <(sed -n 's/^#EXTINF:[^,]*,//p' "$dest/Road Trip.m3u8") ||
  fail "Road Trip lacks the artist and title of Intro: $(cat "$dest/Road Trip.m3u8")"
ok "export --all --playlists copies every song and writes playlists of the copies"

# --- the same organized, the playlists in a folder beside the export
dest=$work/Organized
lists=$work/Playlists
"$cli" export "$dest" --organize --all --playlists --playlists-folder "$lists" --root "$ipod" \
  > "$work/organized.txt" 2>&1 || fail "export --organize: $(cat "$work/organized.txt")"
grep -qF "Wrote 2 playlists to $lists." "$work/organized.txt" ||
  fail "export --organize said: $(cat "$work/organized.txt")"
check_export "$dest"
[[ -f "$dest/Ærøskøbing Band/Ünïcode/01 Intro.mp3" ]] || fail "no Artist/Album folders in $dest"
check_playlists "$lists" "$dest"
ok "export --organize --playlists-folder writes playlists that reach into the Artist/Album folders"

# --- without --all: the ID3v2 songs alone, and the others never lost silently
"$cli" list --root "$ipod" > "$work/plain.txt" 2> "$work/plain.err" || fail "list: $(cat "$work/plain.err")"
[[ $(cut -f2 "$work/plain.txt" | sort | tr '\n' '|') == "Intro|Outro|" ]] ||
  fail "list without --all gave: $(cat "$work/plain.txt")"
grep -qF "3 songs without ID3 titles were left out; --all includes them." "$work/plain.err" ||
  fail "list without --all said: $(cat "$work/plain.err")"
dest=$work/Plain
"$cli" export "$dest" --playlists --root "$ipod" > "$work/plain-export.txt" 2> "$work/plain-export.err" ||
  fail "export without --all: $(cat "$work/plain-export.txt" "$work/plain-export.err")"
grep -qF -- "--all includes them" "$work/plain-export.err" || fail "no hint: $(cat "$work/plain-export.err")"
[[ $(find "$dest" -type f -name '*.m4a' | wc -l) -eq 0 && $(find "$dest" -type f -name '* Old Tag.mp3' | wc -l) -eq 0 ]] ||
  fail "songs without ID3v2 titles were exported without --all: $(ls "$dest")"
# Road Trip loses three entries, the other playlist its two of the AAC song.
grep -qF "5 playlist entries were left out: their songs are not in the list (--all includes the songs without ID3 titles)." \
  "$work/plain-export.txt" || fail "export without --all said: $(cat "$work/plain-export.txt")"
[[ $(grep -vc '^#' "$dest/Road Trip.m3u8") -eq 2 ]] || fail "Road Trip: $(cat "$dest/Road Trip.m3u8")"
ok "without --all only the ID3v2 songs are listed and exported, and the rest is counted"

echo "$passed checks passed"
