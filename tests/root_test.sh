#!/usr/bin/env bash
# Tests that need root and mounts, run in a private mount namespace so that
# nothing shows outside: a disk that fills up, a read-only folder, and a whole
# run of tavrin-cli against an iPod on a loop device that looks removable.
# Usage: root_test.sh TAVRIN_CLI [TAVRIN]
# With the window's executable, its Locate iPod also loads the loop iPod.
# Exit 77 (reported as skipped) where root or mounts are not available; a missing
# tool is a failure (scripts/deps.sh test installs them all).
set -euo pipefail
cli=$(readlink -f "$1")
window=${2:+$(readlink -f "$2")}
here=$(dirname "$(readlink -f "$0")")
make_ipod=(/usr/bin/python3 "$here/make_ipod.py")
pids=()

skip() { echo "SKIPPED: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root for mounts"
if [[ -z ${TAVRIN_IN_NAMESPACE:-} ]]; then
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a private mount namespace"
  exec unshare -m --propagation private env TAVRIN_IN_NAMESPACE=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/tavrin-root-XXXXXX)
loop=""
mounts=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
for tool in lame mkfs.ext4 mkfs.vfat fusefat losetup; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
if [[ -n $window ]]; then
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (the window's run needs it)"
  done
fi
passed=0

# An iPod tree: two short songs and one of about 300 KB.
ipod=$work/ipod
"${make_ipod[@]}" songs "$ipod" F00/AAAA.mp3 "Small One" 1/3 1 F00/BBBB.mp3 "Small Two" 2/3 1 \
  F01/CCCC.mp3 "Big" 3/3 20
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 stat -c '%n %s %Y' && find . -type f -print0 | sort -z | xargs -0 sha1sum); }
before=$(sums "$ipod")

echo "== a disk that fills up"
mkdir "$work/full"
mount -t tmpfs -o size=200k tmpfs "$work/full" || skip "cannot mount tmpfs"
mounts+=("$work/full")
printf 'older file' > "$work/full/03 Big.mp3"
set +e; out=$("$cli" export "$work/full" --root "$ipod"); status=$?; set -e
echo "$out"
[[ $status -eq 1 ]] || fail "export to a full disk exited $status, not 1"
grep -q "No space left on device" <<<"$out" || fail "the full disk is not named as the reason"
[[ $(cat "$work/full/03 Big.mp3") == "older file" ]] || fail "the file that stood there was harmed"
[[ -z $(find "$work/full" -name '*.part') ]] || fail "a partial copy was left behind"
[[ -f "$work/full/01 Small One.mp3" ]] || fail "the songs that fit were not copied"
passed=$((passed + 1))

echo "== a read-only folder"
mkdir "$work/ro"
mount -t tmpfs -o ro tmpfs "$work/ro"
mounts+=("$work/ro")
set +e; out=$("$cli" export "$work/ro" --root "$ipod"); status=$?; set -e
echo "$out"
[[ $status -eq 1 ]] || fail "export to a read-only folder exited $status, not 1"
grep -q "Read-only file system" <<<"$out" || fail "the read-only folder is not named as the reason"
grep -q "3 failed" <<<"$out" || fail "not every song was reported as failed"
passed=$((passed + 1))

echo "== an iPod on a loop device"
truncate -s 48M "$work/ipod.img"
mkfs.ext4 -q -F "$work/ipod.img"
loop=$(losetup -f --show "$work/ipod.img" 2>/dev/null) || skip "no loop device here ($passed parts passed)"
mount_point="$work/media/Orlune iPod"
mkdir -p "$mount_point"
mount "$loop" "$mount_point"
mounts+=("$mount_point")
cp -a "$ipod/iPod_Control" "$mount_point/"
# Make the loop disk look removable, as an iPod's disk is.
echo 1 > "$work/one"
mount --bind "$work/one" "/sys/block/$(basename "$loop")/removable"
mounts+=("/sys/block/$(basename "$loop")/removable")
mounted_before=$(sums "$mount_point")
list=$("$cli" list --json)
echo "$list"
[[ $(grep -c '"Title"' <<<"$list") -eq 3 ]] || fail "list did not find the three songs on the loop iPod"
grep -q "\"Path\": \"$mount_point/iPod_Control/Music/F00/AAAA.mp3\"" <<<"$list" || fail "paths do not start at the mount point"
"$cli" export "$work/e2e" --organize
[[ -f "$work/e2e/Orlune Demo/First Light/03 Big.mp3" ]] || fail "export with --organize did not copy"
cmp "$work/e2e/Orlune Demo/First Light/03 Big.mp3" "$ipod/iPod_Control/Music/F01/CCCC.mp3" || fail "copy differs"
[[ $(sums "$mount_point") == "$mounted_before" ]] || fail "the mounted iPod changed"
passed=$((passed + 1))

echo "== an export folder on the loop iPod is refused"
for dest in "$mount_point/iPod_Control/Music/F00" "$mount_point" "$mount_point/Exported"; do
  set +e; out=$("$cli" export "$dest" 2>"$work/err"); status=$?; set -e
  [[ $status -eq 2 ]] || fail "export into $dest exited $status, not 2"
  grep -q "is on the iPod" "$work/err" || fail "no reason given for $dest: $(cat "$work/err")"
  [[ -z $out ]] || fail "export into $dest said: $out"
done
[[ ! -e "$mount_point/Exported" ]] || fail "a folder was made on the iPod"
[[ $(sums "$mount_point") == "$mounted_before" ]] || fail "the refused export changed the iPod"
[[ $("$cli" list | wc -l) -eq 3 ]] || fail "the iPod no longer lists three songs"
passed=$((passed + 1))

# A big song, so that a copy can be caught half-way.
big=$work/bigipod
"${make_ipod[@]}" songs "$big" F00/AAAA.mp3 "Small" 1/2 1 F00/ZZZZ.mp3 "Huge" 2/2 1
truncate -s 300M "$big/iPod_Control/Music/F00/ZZZZ.mp3"
# A smaller one for a slow stick.
mid=$work/midipod
cp -a "$big" "$mid"
truncate -s 40M "$mid/iPod_Control/Music/F00/ZZZZ.mp3"
# Starts an export of the iPod $3 (the big one by default) to $1 and sets
# caught to its pid once the process holds a copy under way that matches the
# pattern $2 in /proc/PID/fd.
export_caught() {
  "$cli" export "$1" --root "${3:-$big}" > /dev/null 2>&1 &
  local pid=$! i
  for ((i = 0; i < 2000; i++)); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "$2"; then caught=$pid; return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  kill -9 "$pid" 2>/dev/null || true
  return 1
}

echo "== a killed export leaves nothing"
mkdir "$work/killed"
export_caught "$work/killed" "$work/killed/#.*(deleted)" || fail "the copy was not seen under way"
kill -9 "$caught"; wait "$caught" 2>/dev/null || true
left=$(find "$work/killed" -type f)
for f in $left; do
  [[ $f == "$work/killed/01 Small.mp3" ]] || fail "a killed export left $f"
done
"$cli" export "$work/killed" --root "$big" > /dev/null
cmp "$work/killed/02 Huge.mp3" "$big/iPod_Control/Music/F00/ZZZZ.mp3" || fail "the copy after the kill differs"
[[ $(stat -c %Y "$work/killed/02 Huge.mp3") == $(stat -c %Y "$big/iPod_Control/Music/F00/ZZZZ.mp3") ]] ||
  fail "the copy lost the song's modification time"
passed=$((passed + 1))

echo "== a vfat stick: named temporary files, removed on SIGTERM and SIGHUP and after a kill"
# The kernel's vfat where there is one, else FAT through FUSE: neither has unnamed files.
stick_ready=""
truncate -s 200M "$work/stick.img"
mkfs.vfat -F 32 "$work/stick.img" > /dev/null
mkdir "$work/stick"
stick_loop=$(losetup -f --show "$work/stick.img" 2>/dev/null) || stick_loop=""
if [[ -n $stick_loop ]] && mount -t vfat "$stick_loop" "$work/stick" 2>/dev/null; then
  stick_ready=vfat
elif fusefat -o rw+ "$work/stick.img" "$work/stick" > /dev/null 2>&1; then
  stick_ready=fusefat
fi
[[ -n $stick_ready ]] && mounts+=("$work/stick")
if [[ -n $stick_ready ]]; then
  echo "(on $stick_ready)"
  # A polite kill, and the terminal closing.
  for sig in TERM HUP; do
    export_caught "$work/stick/out" "$work/stick/out/\.tavrin-.*\.part" "$mid" || fail "no named temporary file on vfat"
    kill -"$sig" "$caught"
    set +e; wait "$caught"; status=$?; set -e
    [[ $status -eq 1 ]] || fail "the export stopped by SIG$sig exited $status, not 1"
    [[ -z $(find "$work/stick" -name '.tavrin-*') ]] || fail "SIG$sig left a temporary file"
  done
  export_caught "$work/stick/out" "$work/stick/out/\.tavrin-.*\.part" "$mid" || fail "no named temporary file on vfat"
  kill -9 "$caught"; wait "$caught" 2>/dev/null || true
  [[ -n $(find "$work/stick" -name '.tavrin-*.part') ]] || fail "the kill left no temporary file to clean"
  "$cli" export "$work/stick/out" --root "$mid" > /dev/null
  [[ -z $(find "$work/stick" -name '.tavrin-*') ]] || fail "the next export kept the leftover"
  cmp "$work/stick/out/02 Huge.mp3" "$mid/iPod_Control/Music/F00/ZZZZ.mp3" || fail "the vfat copy differs"
  umount "$work/stick"; unset 'mounts[-1]'
  [[ -n $stick_loop ]] && losetup -d "$stick_loop"
  passed=$((passed + 1))
else
  # Both tools are there (checked above): what is missing is the kernel's vfat and /dev/fuse.
  echo "SKIPPED the vfat stick: this system mounts no FAT image (no vfat in the kernel, no /dev/fuse for fusefat)"
fi

if [[ -n $window ]]; then
  echo "== the window's Locate iPod on the loop iPod"
  source "$here/xvfb.sh"
  start_xvfb || fail "Xvfb did not start"
  "$window" > "$work/window.log" 2>&1 &
  pids+=($!)
  main=$(find_window '^Orlune Tavrin v1\.0$' 20) || fail "no window"
  focus_key "$main" ctrl+o || fail "the window never took the focus"
  found=$(find_window '^iPod Found$' 20) || fail "no confirmation box"
  focus_key "$found" Return || fail "the box never took the focus"  # Yes
  find_window '^Loading iPod$' >/dev/null || fail "no progress window"
  wait_gone '^Loading iPod$' || fail "the load did not end"
  title=$(xdotool getwindowname "$main")
  [[ $title == "iPod $mount_point - Orlune Tavrin v1.0" ]] || fail "the caption is '$title'"
  for box in 'No Music' 'iPod Not Loaded' 'No iPod found'; do
    xdotool search --name "^$box\$" >/dev/null && fail "the load ended with '$box'"
  done
  [[ -n ${TAVRIN_SCREENSHOTS:-} ]] && mkdir -p "$TAVRIN_SCREENSHOTS" && import -window "$main" "$TAVRIN_SCREENSHOTS/window-loop-ipod.png"
  passed=$((passed + 1))
else
  echo "SKIPPED the window's Locate iPod: a core-only build has no window"
fi

[[ $(sums "$ipod") == "$before" ]] || fail "the iPod tree changed"
echo "$passed passed, 0 failed"
