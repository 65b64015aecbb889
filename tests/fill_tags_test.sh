#!/usr/bin/env bash
# The iPod's names written into copies whose files lack them: songs without
# tags (or with an ID3v1 tag only, or a partial one) that libgpod's database
# names, exported by tavrin-cli; mutagen reads the copies back.
# Usage: fill_tags_test.sh TAVRIN_CLI MAKE_ITUNESDB
set -euo pipefail
cli=$1 maker=$2
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ipod=$work/ipod
/usr/bin/python3 "$here/make_ipod.py" untagged "$ipod" --make-itunesdb "$maker"

# By default only the copies of the songs whose file carries no title.
out=$work/out
"$cli" export --all --json --root "$ipod" "$out" >"$work/summary.json"
/usr/bin/python3 - "$work/summary.json" "$out" "$ipod/iPod_Control/Music" <<'PY' || fail "the default export"
import json, os, sys
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
summary, out, music = sys.argv[1:]
s = json.load(open(summary))
assert (s["Copied"], s["NamesFilled"]) == (4, 3), s
def id3(name):
    # mutagen reads version 2.3's TYER as 2.4's TDRC.
    t = ID3(os.path.join(out, name))
    return t, {k: str(t[k]) for k in ("TIT2", "TPE1", "TPE2", "TALB", "TCON", "TRCK", "TPOS",
                                     "TDRC") if k in t}
tags, got = id3("01 Db NONE.mp3")
assert tags.version == (2, 3, 0), tags.version
assert got == {"TIT2": "Db NONE", "TPE1": "Db Artist", "TPE2": "Db Band", "TALB": "Db Album",
               "TCON": "Db Genre", "TRCK": "1/9", "TPOS": "1/2", "TDRC": "1999"}, got
# The ID3v1 tag's own title stays the song's; the rest comes from the database.
tags, got = id3("04 Db OLD1.mp3")
assert got["TIT2"] == "Old Title" and got["TPE2"] == "Db Band" and got["TRCK"] == "4/9", got
m = MP4(os.path.join(out, "03 Db BARE.m4a"))
assert (m["\xa9nam"], m["\xa9ART"], m["aART"], m["\xa9alb"], m["trkn"], m["disk"], m["\xa9day"],
        m["\xa9gen"]) == (["Db BARE"], ["Db Artist"], ["Db Band"], ["Db Album"], [(3, 9)],
                          [(2, 2)], ["1999"], ["Db Genre"]), m.tags
# A song with a title of its own is copied as it is; the songs stay untouched.
part = open(os.path.join(out, " Own Title.mp3"), "rb").read()
assert part == open(os.path.join(music, "F00", "PART.mp3"), "rb").read()
# The songs on the iPod stay without an ID3v2 tag.
for f in ("F00/NONE.mp3", "F01/OLD1.mp3"):
    assert not open(os.path.join(music, f), "rb").read(3) == b"ID3", f
PY

# --fill-tags: every copy's missing fields, never one the file has.
all=$work/all
"$cli" export --all --fill-tags --json --root "$ipod" "$all" >"$work/all.json"
/usr/bin/python3 - "$work/all.json" "$all" <<'PY' || fail "--fill-tags"
import json, os, sys
from mutagen.id3 import ID3
s = json.load(open(sys.argv[1]))
assert s["NamesFilled"] == 4, s
t = ID3(os.path.join(sys.argv[2], " Own Title.mp3"))
got = {k: str(t[k]) for k in ("TIT2", "TPE1", "TALB", "TPE2", "TRCK")}
assert got == {"TIT2": "Own Title", "TPE1": "Own Artist", "TALB": "Db Album", "TPE2": "Db Band",
               "TRCK": "2/9"}, got
PY
# A re-run finds every copy there, names and all, and writes nothing.
before=$(cd "$all" && find . -type f -printf '%p %s %T@\n' | sort)
"$cli" export --all --fill-tags --json --root "$ipod" "$all" >"$work/again.json"
/usr/bin/python3 -c "
import json, sys
s = json.load(open('$work/again.json'))
sys.exit(0 if (s['Copied'], s['AlreadyThere'], s['NamesFilled'], s['Updated']) == (0, 4, 0, 0) else 1)" ||
  fail "a re-run: $(cat "$work/again.json")"
[[ $before == "$(cd "$all" && find . -type f -printf '%p %s %T@\n' | sort)" ]] ||
  fail "a re-run changed the copies"

# --no-fill-tags: the songs' own bytes.
none=$work/none
"$cli" export --all --no-fill-tags --root "$ipod" "$none" >/dev/null
cmp "$none/01 Db NONE.mp3" "$ipod/iPod_Control/Music/F00/NONE.mp3" ||
  fail "--no-fill-tags changed a copy"
echo "ok"
