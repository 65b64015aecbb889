#!/usr/bin/env bash
# What the iPod knew, end to end: an iPod whose database and album art libgpod
# wrote (ratings, plays, dates, a podcast, an audiobook, pictures), listed and
# exported by tavrin-cli; mutagen reads the copies' tags back, ImageMagick the
# colour of each album's cover.jpg.
# Usage: ipod_knowledge_test.sh TAVRIN_CLI MAKE_IPOD_ARTWORK
set -euo pipefail
cli=$1 maker=$2
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ipod=$work/ipod
# Song i is "Song i" by Painter on "Album i" with picture i; "No Art" has none.
/usr/bin/python3 "$here/make_ipod.py" artwork "$ipod" --make-ipod-artwork "$maker"

# The list: the values the database holds, by title.
"$cli" list --json --root "$ipod" >"$work/list.json"
/usr/bin/python3 - "$work/list.json" <<'PY' || fail "list --json"
import json, sys
rows = {r["Title"]: r for r in map(json.loads, open(sys.argv[1]))}
want = {"Song 1": (4, 12, "2004-11-09T11:33:20Z", "Music"),
        "Song 2": (2, 3, "2008-01-10T21:20:00Z", "Podcast"),
        "Song 3": (5, 7, "2006-06-11T04:26:40Z", "Audiobook")}
for title, (stars, plays, added, kind) in want.items():
    r = rows[title]
    got = (r["Rating"], r["Plays"], r["DateAdded"], r["MediaKind"])
    assert got == (stars, plays, added, kind), (title, got)
    assert r["Kind"] == "MP3", r
assert rows["No Art"]["Rating"] == 0
PY

# Both options, organized: tags, art and folders.
out=$work/out
"$cli" export --organize --keep-stats --album-art --json --root "$ipod" "$out" >"$work/summary.json"
/usr/bin/python3 - "$work/summary.json" <<'PY' || fail "export summary"
import json, sys
s = json.load(open(sys.argv[1]))
assert (s["Copied"], s["StatsWritten"], s["CoversEmbedded"], s["AlbumCovers"]) == (4, 4, 3, 3), s
PY
song1="$out/Painter/Album 1/01 Song 1.mp3"
podcast="$out/Podcasts/Album 2/01 Song 2.mp3"
book="$out/Audiobooks/Painter/01 Song 3.mp3"
for f in "$song1" "$podcast" "$book" "$out/Painter/Album 4/01 No Art.mp3"; do
  [[ -f $f ]] || fail "no $f: $(cd "$out" && find . -type f)"
done
/usr/bin/python3 - "$song1" "$podcast" "$book" "$ipod/iPod_Control/Music/F00/S001.mp3" <<'PY' || fail "tags of the copies"
import os, sys
from mutagen.id3 import ID3
song1, podcast, book, source = sys.argv[1:]
for path, byte, plays in ((song1, 196, 12), (podcast, 64, 3), (book, 255, 7)):
    tags = ID3(path)
    popm = tags.getall("POPM")
    assert len(popm) == 1 and popm[0].rating == byte and popm[0].count == plays, (path, popm)
    assert tags.getall("PCNT")[0].count == plays, path
    apic = tags.getall("APIC")
    assert len(apic) == 1 and apic[0].mime == "image/jpeg" and apic[0].type == 3, path
# The copy keeps the song's time, and the song on the iPod is untouched.
assert int(os.stat(song1).st_mtime) == int(os.stat(source).st_mtime)
assert not ID3(source).getall("POPM")
PY
# Each album's cover.jpg is its picture: the mean colour within a few levels.
check_cover() {
  local file=$1 want=$2
  [[ -f $file ]] || fail "no $file"
  local got
  got=$(convert "$file" -resize 1x1\! -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p')
  /usr/bin/python3 -c "
import sys
got, want = bytes.fromhex('$got'), bytes.fromhex('$want')
sys.exit(0 if all(abs(a - b) <= 8 for a, b in zip(got, want)) else 1)" ||
    fail "$file is #$got, not near #$want"
}
check_cover "$out/Painter/Album 1/cover.jpg" c83232
check_cover "$out/Podcasts/Album 2/cover.jpg" 3232c8
check_cover "$out/Audiobooks/Painter/cover.jpg" 32c832
[[ ! -e "$out/Painter/Album 4/cover.jpg" ]] || fail "a cover for the song without art"

# A second run finds every copy there, tags and all.
"$cli" export --organize --keep-stats --album-art --json --root "$ipod" "$out" >"$work/again.json"
/usr/bin/python3 -c "
import json, sys
s = json.load(open('$work/again.json'))
sys.exit(0 if (s['Copied'], s['AlreadyThere'], s['KeptBoth']) == (0, 4, 0) else 1)" ||
  fail "a second run: $(cat "$work/again.json")"

# Without the options the copies are the songs' own bytes.
plain=$work/plain
"$cli" export --organize --root "$ipod" "$plain" >/dev/null
cmp "$plain/Painter/Album 1/01 Song 1.mp3" "$ipod/iPod_Control/Music/F00/S001.mp3" ||
  fail "a copy without the options differs from its song"
[[ -z $(find "$plain" -name cover.jpg) ]] || fail "cover.jpg without --album-art"
echo "ok"
