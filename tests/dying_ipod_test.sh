#!/usr/bin/env bash
# A dying iPod through tests/fault_fs, a file system that fails, stalls or
# vanishes on demand: tavrin-cli names the songs it could not read, says once
# that the iPod went away or is failing, never waits for a read that hangs
# (Ctrl+C ends it while a read hangs for ever, a song that gives nothing is set
# aside and named), and keeps every copy that was finished, whole, even when
# killed. The times it prints are for a person to look at, not checked.
# Usage: dying_ipod_test.sh TAVRIN_CLI FAULT_FS
# Exit 77 (reported as skipped) without root or a mount namespace; a missing
# tool fails.
set -euo pipefail
cli=$(readlink -f "$1")
FAULT_FS_BIN=$(readlink -f "$2")
export FAULT_FS_BIN
here=$(dirname "$(readlink -f "$0")")

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: ${name:-setup}: $*"; exit 1; }
[[ $(id -u) -eq 0 ]] || skip "needs root to mount a FUSE file system"
if [[ -z ${TAVRIN_IN_NAMESPACE:-} ]]; then
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a private mount namespace"
  exec unshare -m --propagation private env TAVRIN_IN_NAMESPACE=1 "$0" "$@"
fi
[[ -e /dev/fuse ]] || fail "/dev/fuse is missing"
# shellcheck source=fault_fs/fault_fs.sh
source "$here/fault_fs/fault_fs.sh"

work=$(mktemp -d /tmp/tavrin-dying-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null
  for m in "${!fault_fs_pids[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# An iPod of COUNT songs over FOLDERS folders, each with its own ID3v2.3 title
# and its own bytes (none alike, so that no copy is skipped as a duplicate).
make_ipod() { /usr/bin/python3 "$here/make_ipod.py" numbered "$1" "$2" "$3" "$4"; }

small=$work/small # 60 songs in 10 folders, 300 KB each
make_ipod "$small" 60 10 300000
mnt=$work/mnt
mkdir -p "$mnt"
log=$work/log
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until the program's own thread has ended (its process a zombie, or
# gone): threads it left in reads that never answer keep the process from
# going until the file system answers them, as a hung disk's would.
ended() {
  local pid=$1 deadline=$((SECONDS + 120))
  while [[ -e /proc/$pid && $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) != Z ]]; do
    ((SECONDS < deadline)) || fail "the program did not end within 120 s"
    sleep 0.05
  done
}

# Runs the command line against the failing iPod mounted with the options,
# output in $work/out.txt and $work/err.txt, as end_run says.
run() {
  local options=$1
  shift
  rm -f "$log"
  # shellcheck disable=SC2086 # the options are words
  fault_fs_mount "$src" "$mnt" $options --log "$log" || fail "fault_fs did not start"
  local begin
  begin=$(now_ms)
  "$cli" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  end_run "$begin"
}
# Waits for the program started as $pid to end, its time since BEGIN (ms) in
# $took; then releases the reads it left (the unmount fails them) and takes its
# status into $status.
end_run() {
  ended "$pid"
  took=$(($(now_ms) - $1))
  fault_fs_unmount "$mnt" || fail "fault_fs did not end"
  status=0
  wait "$pid" || status=$?
  pid=
}
# Every file in the export folder is its song's copy ("14 Song 0013.mp3" of
# F03/S0013.mp3 where the iPod has 10 folders), whole, and no temporary file is
# left. Sets copied.
copies_whole() {
  local out=$1 folders=$2 file n number
  copied=0
  for file in "$out"/*; do
    [[ -e $file ]] || continue
    number=$(basename "$file" | sed -n 's/^[0-9]* Song \([0-9]*\)\.mp3$/\1/p')
    [[ -n $number ]] || fail "$file is no song's copy"
    n=$((10#$number))
    cmp -s "$file" "$src/iPod_Control/Music/$(printf 'F%02d' $((n % folders)))/S$number.mp3" ||
      fail "$file is not its song's whole copy"
    copied=$((copied + 1))
  done
  ! find "$out" -name '.tavrin-*' | grep -q . || fail "a temporary file was left in $out"
}
expect() { grep -q -- "$1" "$2" || fail "no '$1' in $(basename "$2"): $(head -c 600 "$2")"; }

src=$small

name="a read error during the load is named, not taken for a missing title"
run "--eio-file F03/S0013" list --root "$mnt" --all
((status == 1)) || fail "status $status"
expect "1 song could not be read:" "$work/err.txt"
expect "Cannot read $mnt/iPod_Control/Music/F03/S0013.mp3: Input/output error" "$work/err.txt"
[[ $(wc -l <"$work/out.txt") -eq 59 ]] || fail "$(wc -l <"$work/out.txt") songs listed"
! grep -q 'without ID3' "$work/err.txt" || fail "counted as a song without a title"
echo "ok: $name"

name="the iPod unplugged during the load, its folders still known"
run "--vanish-after 20 --cache-names" list --root "$mnt"
((status == 1)) || fail "status $status"
expect "The iPod was disconnected" "$work/err.txt"
[[ ! -s $work/out.txt ]] || fail "a partial list was given"
echo "ok: $name"

name="a song that never answers during the load is set aside and named"
run "--block-file F04/S0024" list --root "$mnt" --answer-within 1
((status == 1)) || fail "status $status"
expect "S0024.mp3 did not answer" "$work/err.txt"
[[ $(wc -l <"$work/out.txt") -eq 59 ]] || fail "$(wc -l <"$work/out.txt") songs listed"
# Set aside after a second without an answer, tried once more for as long.
echo "ok: $name ($took ms)"

name="a disk failing in every folder ends the export with one message"
rm -rf "$work/out"
# The load and the first songs' copies read, then every read fails.
run "--eio-after 200" export "$work/out" --root "$mnt"
((status == 1)) || fail "status $status"
expect "The iPod's disk is failing: 25 songs in a row could not be read" "$work/out.txt"
failures=$(grep -c ': Cannot copy\|: Cannot read the song' "$work/out.txt" || true)
((failures <= 25)) || fail "$failures lines of failures"
copies_whole "$work/out" 10
((copied > 0)) || fail "nothing was copied before the disk failed"
echo "ok: $name ($copied copies whole, $failures failures listed)"

# Starts an export in the background that copies until Song 0030, whose read
# past its tags then hangs; returns once it does.
start_held_export() {
  rm -rf "$work/out"
  rm -f "$log"
  fault_fs_mount "$src" "$mnt" --block-file S0030.mp3 --block-from 65536 --log "$log" ||
    fail "fault_fs did not start"
  "$cli" export "$work/out" --root "$mnt" --copy-duplicates >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  fault_fs_wait_log "$log" '^block .*/S0030.mp3' 60 || fail "no copy reached the held song"
}

name="Ctrl+C while a copy hangs for ever ends the export"
start_held_export
begin=$(now_ms)
kill -INT "$pid"
end_run "$begin"
# The read never answers: ending at all shows that nothing waited for it.
((status == 1)) || fail "status $status"
expect "Stopped before the end" "$work/out.txt"
copies_whole "$work/out" 10
# In list order here (FUSE cannot say where songs lie), Song 0030 is the 31st.
((copied == 30)) || fail "$copied copies kept, not the 30 finished before the stall"
echo "ok: $name ($took ms)"

name="Ctrl+C while the database's read hangs for ever ends the load within a second"
# Any bytes: the read never answers, so nothing of them is looked at.
printf 'mhbd%0100d' 0 >"$src/iPod_Control/iTunes/iTunesDB"
rm -f "$log"
fault_fs_mount "$src" "$mnt" --block-file iTunesDB --log "$log" || fail "fault_fs did not start"
"$cli" list --root "$mnt" --all >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
fault_fs_wait_log "$log" '^block .*iTunesDB' 60 || fail "the database's read was not held"
begin=$(now_ms)
kill -INT "$pid"
end_run "$begin"
rm "$src/iPod_Control/iTunes/iTunesDB"
((status == 1)) || fail "status $status"
[[ ! -s $work/out.txt ]] || fail "a list was given"
((took < 1000)) || fail "the load ended $took ms after Ctrl+C"
echo "ok: $name ($took ms)"

name="a copy that never answers is set aside, the others copied, and it named"
rm -rf "$work/out"
run "--block-file F02/S0032 --block-from 65536" export "$work/out" --root "$mnt" --answer-within 1
((status == 1)) || fail "status $status"
expect "Copied 59 of 60 songs" "$work/out.txt"
expect "S0032.mp3: The iPod did not answer" "$work/out.txt"
copies_whole "$work/out" 10
echo "ok: $name"

name="a killed export keeps every copy finished a few seconds before"
start_held_export
# The copies finished before the stall take their names within a few seconds,
# without the export ending.
deadline=$((SECONDS + 10))
until (($(find "$work/out" -name '*.mp3' | wc -l) >= 30)); do
  ((SECONDS < deadline)) || fail "the finished copies were not named within 10 s"
  sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
fault_fs_unmount "$mnt" || fail "fault_fs did not end"
copies_whole "$work/out" 10
((copied == 30)) || fail "$copied copies"
echo "ok: $name"

name="3,000 songs through a device that vanishes half-way"
big=$work/big
make_ipod "$big" 3000 50 40000
src=$big
rm -rf "$work/out"
# The load reads each song once, and so does the export: half-way through it.
run "--vanish-after 4500" export "$work/out" --root "$mnt" --copy-duplicates
((status == 1)) || fail "status $status"
[[ $(grep -c 'The iPod was disconnected' "$work/out.txt") -eq 1 ]] ||
  fail "not said once: $(head -c 600 "$work/out.txt")"
failures=$(grep -c '^  .*: ' "$work/out.txt" || true)
((failures <= 3)) || fail "$failures lines of failures"
copies_whole "$work/out" 50
((copied > 500 && copied < 3000)) || fail "$copied copies"
echo "ok: $name ($copied copies whole, $took ms in all)"

echo "PASSED"
