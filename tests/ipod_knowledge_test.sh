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

# A name template: the music by album artist (the artist, where none is
# tagged), what the iPod filed apart in its own folders; a template that
# cannot be used is refused before anything is copied.
named=$work/named
"$cli" export --name-template '%albumartist/{%year - }%album/{%disc-}%track %title' \
  --root "$ipod" "$named" >/dev/null
for f in "Painter/Album 1/01 Song 1.mp3" "Podcasts/Album 2/01 Song 2.mp3" \
  "Audiobooks/Painter/01 Song 3.mp3" "Painter/Album 4/01 No Art.mp3"; do
  [[ -f $named/$f ]] || fail "no $f: $(cd "$named" && find . -type f)"
done
if "$cli" export --name-template '%artist/%nothing' --root "$ipod" "$work/refused" \
  2>"$work/refused.err"; then
  fail "a bad template was taken"
fi
grep -q '%nothing is no token' "$work/refused.err" || fail "bad template: $(cat "$work/refused.err")"
[[ ! -e $work/refused ]] || fail "a bad template still made the folder"

# The listening history. The iPod's "Play Counts" file (the plays since the
# last sync, in the database's track order) as iPods write it: Song 1 played
# 3 times, last at 1300000000, Song 3 once at 1200000000, a rating of 1 star
# for Song 2.
/usr/bin/python3 - "$ipod/iPod_Control/iTunes/Play Counts" <<'PY'
import struct, sys
mac = 2082844800
rows = [(3, 1300000000 + mac, 0, 80), (0, 0, 0, 20), (1, 1200000000 + mac, 0, 100), (0, 0, 0, 0)]
with open(sys.argv[1], "wb") as f:
    f.write(b"mhdp" + struct.pack("<III", 0x60, 0x1C, len(rows)) + bytes(0x60 - 16))
    for plays, last, bookmark, rating in rows:
        f.write(struct.pack("<7I", plays, last, bookmark, rating, 0, 0, 0))
PY
"$cli" history --format scrobbler --root "$ipod" -o "$work/scrobbler.log" 2>"$work/history.err" ||
  fail "history scrobbler: $(cat "$work/history.err")"
grep -qx "4 plays of 2 songs written to $work/scrobbler.log." "$work/history.err" ||
  fail "history's count: $(cat "$work/history.err")"
# Each song lasts a second: the earlier plays are counted back a second each.
# The database holds no track numbers here: the field is left empty.
printf '%s\n' '#AUDIOSCROBBLER/1.1' '#TZ/UTC' '#CLIENT/Orlune Tavrin 1.0' \
  $'Painter\tAlbum 3\tSong 3\t\t1\tL\t1200000000\t' \
  $'Painter\tAlbum 1\tSong 1\t\t1\tL\t1299999998\t' \
  $'Painter\tAlbum 1\tSong 1\t\t1\tL\t1299999999\t' \
  $'Painter\tAlbum 1\tSong 1\t\t1\tL\t1300000000\t' >"$work/scrobbler.want"
diff "$work/scrobbler.want" "$work/scrobbler.log" || fail "the scrobbler log"

"$cli" history --format listenbrainz --root "$ipod" >"$work/listens.json" 2>/dev/null ||
  fail "history listenbrainz"
/usr/bin/python3 - "$work/listens.json" <<'PY' || fail "the ListenBrainz listens"
import json, sys
listens = json.load(open(sys.argv[1]))
got = [(l["listened_at"], l["track_metadata"]["track_name"], l["track_metadata"]["artist_name"],
        l["track_metadata"]["release_name"], l["track_metadata"]["additional_info"]["duration_ms"],
        "tracknumber" in l["track_metadata"]["additional_info"]) for l in listens]
assert got == [(1200000000, "Song 3", "Painter", "Album 3", 1000, False)] + \
    [(1300000000 - k, "Song 1", "Painter", "Album 1", 1000, False) for k in (2, 1, 0)], got
PY

# The library, its locations at the organized copies made above.
"$cli" history --format itunes-xml --root "$ipod" --export-folder "$out" --organize \
  -o "$work/library.xml" 2>/dev/null || fail "history itunes-xml"
/usr/bin/python3 - "$work/library.xml" "$out" <<'PY' || fail "the library XML"
import os, plistlib, sys, urllib.parse, urllib.request
lib = plistlib.load(open(sys.argv[1], "rb"))
tracks = {t["Name"]: t for t in lib["Tracks"].values()}
want = {"Song 1": (15, 80, "Painter/Album 1/01 Song 1.mp3"),
        "Song 2": (3, 20, "Podcasts/Album 2/01 Song 2.mp3"),
        "Song 3": (8, 100, "Audiobooks/Painter/01 Song 3.mp3")}
for name, (plays, rating, copy) in want.items():
    t = tracks[name]
    assert (t["Play Count"], t["Rating"]) == (plays, rating), (name, t)
    assert t["Artist"] == "Painter" and t["Total Time"] == 1000, t
    path = urllib.parse.unquote(urllib.parse.urlparse(t["Location"]).path)
    assert path == os.path.join(sys.argv[2], copy) and os.path.exists(path), (path, copy)
assert tracks["Song 1"]["Play Date UTC"].timestamp() == 1300000000, tracks["Song 1"]
assert tracks["Song 1"]["Date Added"].isoformat() == "2004-11-09T11:33:20", tracks["Song 1"]
assert "Play Count" not in tracks["No Art"] and "Rating" not in tracks["No Art"]
ids = [i["Track ID"] for i in lib["Playlists"][0]["Playlist Items"]]
assert sorted(ids) == sorted(t["Track ID"] for t in tracks.values()), lib["Playlists"]
PY

# Without a database there is no history, and it says so.
rm "$ipod/iPod_Control/iTunes/iTunesDB"
if "$cli" history --format scrobbler --root "$ipod" >"$work/none.log" 2>"$work/none.err"; then
  fail "history without a database succeeded"
fi
grep -q "no listening history" "$work/none.err" || fail "no database: $(cat "$work/none.err")"
[[ ! -s $work/none.log ]] || fail "no database: something was written"
echo "ok"
