#!/usr/bin/env bash
# tavrin-cli export killed (SIGKILL) in the middle and run again: every copy in
# the folder is whole, the second run copies only the rest, a third copies
# nothing and changes no file's inode or time; a file of the user's with a
# song's name stays as it is unless --existing=replace.
# Usage: interrupted_export_test.sh TAVRIN_CLI
set -euo pipefail

fail() { echo "FAILED: $*"; exit 1; }
cli=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
python=/usr/bin/python3
work=$(mktemp -d /tmp/tavrin-interrupted-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }

ipod=$work/ipod
out=$work/out
songs=160
# Songs of about 256 KB, each with an ID3v2.3 title and track, none alike.
"$python" "$here/make_ipod.py" framed "$ipod" "$songs"

summary() { "$python" -c 'import json,sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1" <<<"$2"; }
copies() { find "$out" -name '*.mp3' -type f | wc -l; }
# Every file in the export folder is a whole copy of the song its name gives.
all_whole() {
  local f n
  for f in "$out"/*; do
    [[ $f == *.mp3 ]] || fail "not a song's copy in the export folder: $f"
    n=$(basename "$f" .mp3)
    n=${n##* }
    cmp -s "$f" "$(find "$ipod" -name "S$n.mp3")" || fail "$f is not a whole copy of its song"
  done
}

# A small limit of open files makes the export place its copies in small
# batches, so that a kill finds some placed and others not.
(ulimit -n 64; exec "$cli" export --root "$ipod" "$out" --json >"$work/first.json" 2>/dev/null) &
pid=$!
# The first placed copy is the moment to kill.
until [[ -d $out ]] && [[ $(copies) -gt 0 ]]; do
  kill -0 "$pid" 2>/dev/null || fail "the export ended before a copy could be seen"
done
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=
done_before=$(copies)
[[ $done_before -lt $songs ]] || fail "the export finished before the kill ($done_before copies)"
all_whole
ok "killed with $done_before of $songs copies placed, each whole"

json=$("$cli" export --root "$ipod" "$out" --json 2>/dev/null) || fail "the second export failed"
[[ $(summary Copied "$json") -eq $((songs - done_before)) ]] ||
  fail "the second export copied $(summary Copied "$json"), not $((songs - done_before))"
[[ $(summary AlreadyThere "$json") -eq $done_before ]] || fail "already there: $json"
[[ $(copies) -eq $songs ]] || fail "$(copies) copies after the second export"
all_whole
ok "the second export copied only the rest, and every copy is whole"

before=$(stat -c '%n %i %Y.%y' "$out"/* | sort)
json=$("$cli" export --root "$ipod" "$out" --json 2>/dev/null) || fail "the third export failed"
[[ $(summary Copied "$json") -eq 0 && $(summary AlreadyThere "$json") -eq $songs ]] ||
  fail "the third export did something: $json"
[[ $(stat -c '%n %i %Y.%y' "$out"/* | sort) == "$before" ]] ||
  fail "the third export changed a file's inode or time"
ok "a third export copies nothing and changes no inode or time"

# A file of the user's under a song's name.
mine=$work/mine
mkdir -p "$mine"
echo "my own notes" >"$mine/07 Song 007.mp3"
for existing in "" --existing=keep-both --existing=skip; do
  "$cli" export --root "$ipod" "$mine" $existing >/dev/null 2>&1 || fail "export $existing failed"
  [[ $(cat "$mine/07 Song 007.mp3") == "my own notes" ]] ||
    fail "export ${existing:-by default} replaced the user's file"
done
cmp -s "$mine/07 Song 007 (2).mp3" "$ipod/iPod_Control/Music/F03/S007.mp3" ||
  fail "keep-both did not put the song beside the user's file"
rm "$mine/07 Song 007 (2).mp3"
"$cli" export --root "$ipod" "$mine" --existing=replace >/dev/null 2>&1 || fail "replace failed"
cmp -s "$mine/07 Song 007.mp3" "$ipod/iPod_Control/Music/F03/S007.mp3" ||
  fail "--existing=replace did not put the song in the file's place"
ok "the user's file is replaced only with --existing=replace"

echo "interrupted export: $passed checks passed"
