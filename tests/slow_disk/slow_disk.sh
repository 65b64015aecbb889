# The simulated USB iPod disk, as shell functions for the test and the bench
# that source this file (as root, in a mount namespace of their own):
#
#   slow_disk_make WORK COUNT [--whole]
#                               an ext4 disk image WORK/disk.img holding an iPod
#                               of COUNT songs laid down in sync order (see
#                               make_ipod.py synced; --whole writes the songs whole),
#                               its layout checked with filefrag; WORK should be
#                               on tmpfs, so that dropping the page cache leaves
#                               the image itself in memory
#   slow_disk_attach WORK MODEL [OPTION...]
#                               the image served by slow_disk with the model
#                               (hdd or flash, then slow_disk's options), a loop
#                               device over it with mq-deadline and 128 KB of
#                               read-ahead, its file system mounted read-only
#                               at WORK/ipod
#   slow_disk_detach WORK       all of that undone; slow_disk's totals of the
#                               reads it served are then in WORK/stats
#   slow_disk_plain WORK        the same image on a plain loop device at
#                               WORK/plain, read-only, with no model
#   slow_disk_drop_caches       the page cache, dentries and inodes dropped
#
# SLOW_DISK_BIN names the slow_disk executable.

slow_disk_here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

slow_disk_make() {
  local work=$1 count=$2
  shift 2
  mkdir -p "$work/make"
  # Room for the songs (at most 10 MB each) and a quarter more, as a well
  # filled iPod has.
  truncate -s $((count * 10 * 5 / 4 + 256))M "$work/disk.img"
  # No journal (a FAT iPod has none, and the disk is only read); few inodes,
  # and tables left unwritten, so that the sparse image stays small.
  mkfs.ext4 -q -F -O ^has_journal -N $((count + 4096)) -E lazy_itable_init=1,nodiscard \
    "$work/disk.img"
  mount -o loop "$work/disk.img" "$work/make"
  /usr/bin/python3 "$slow_disk_here/../make_ipod.py" synced "$work/make" "$count" --order "$work/sync_order" "$@"
  slow_disk_check_layout "$work/make" "$work/sync_order"
  umount "$work/make"
}

# Where each song's first block lies, from filefrag: the songs laid down in
# sync order must mostly lie in that order, each in one run, and the folder
# listing's order must be another. ext4 goes back to fill what it left free
# before its 32 MB boundaries, so about one song in eight lies behind the one
# laid down before it, as on a FAT iPod whose deleted songs left gaps.
slow_disk_check_layout() {
  local root=$1 order=$2
  (cd "$root" && xargs -d '\n' filefrag -e <"$order") >"$order.filefrag"
  /usr/bin/python3 - "$order" "$order.filefrag" <<'PY'
import re, sys
order = [l.rstrip("\n") for l in open(sys.argv[1])]
first, runs, name = {}, {}, None
for line in open(sys.argv[2]):
    m = re.match(r"File size of (.*) is \d+", line)
    if m:
        name = m.group(1)
        continue
    m = re.match(r"\s*\d+:\s*(\d+)\.\.\s*(\d+):\s*(\d+)\.\.\s*(\d+):", line)
    if m and name:
        start, end = int(m.group(3)), int(m.group(4))
        first.setdefault(name, start)
        prev = runs.get(name)
        runs[name] = (prev[0] + (prev[1] + 1 != start), end) if prev else (1, end)
missing = [p for p in order if p not in first]
if missing:
    sys.exit("layout: filefrag told nothing of %s" % missing[0])
def ascending(paths):
    pairs = list(zip(paths, paths[1:]))
    return sum(first[a] < first[b] for a, b in pairs) / max(len(pairs), 1)
in_sync = ascending(order)
in_folders = ascending(sorted(order))
split = sum(r[0] > 1 for r in runs.values())
print("layout: %d songs; in sync order %.0f%% of neighbours ascend on the disk, in folder order "
      "%.0f%%; %d songs in more than one run" % (len(order), 100 * in_sync, 100 * in_folders, split))
if in_sync < 0.8 or in_folders > 0.6 or split > len(order) // 20:
    sys.exit("layout: the songs do not lie in sync order on the disk")
PY
}

slow_disk_attach() {
  local work=$1 model=$2
  shift 2
  mkdir -p "$work/fuse" "$work/ipod"
  rm -f "$work/stats" "$work/ready"
  mkfifo "$work/ready"
  "${SLOW_DISK_BIN:?}" "$work/disk.img" "$work/fuse" --model "$model" --stats "$work/stats" \
    --ready "$work/ready" -f "$@" &
  slow_disk_pid=$!
  # Opened for writing once it serves; a daemon that failed to mount never
  # does, and the timeout says so.
  timeout 30 cat "$work/ready" >/dev/null || { echo "slow_disk did not start"; return 1; }
  slow_disk_loop=$(losetup -f --show -r "$work/fuse/disk")
  local dev=${slow_disk_loop#/dev/}
  echo mq-deadline >"/sys/block/$dev/queue/scheduler"
  # A USB disk's read-ahead.
  echo 128 >"/sys/block/$dev/queue/read_ahead_kb"
  mount -o ro "$slow_disk_loop" "$work/ipod"
}

slow_disk_detach() {
  local work=$1
  # A program stopped mid-load may leave reads queued in the kernel that hold
  # the mount until the slow disk has served them.
  local tries=0
  until umount "$work/ipod" 2>/dev/null; do
    ((++tries < 300)) || { umount "$work/ipod"; return 1; }
    sleep 0.1
  done
  losetup -d "$slow_disk_loop"
  umount "$work/fuse"
  # It writes its totals as it ends.
  wait "$slow_disk_pid"
}

slow_disk_plain() {
  local work=$1
  mkdir -p "$work/plain"
  mount -o loop,ro "$work/disk.img" "$work/plain"
}

slow_disk_drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}
