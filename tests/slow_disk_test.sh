#!/usr/bin/env bash
# A load through the simulated USB iPod disk (tests/slow_disk, flash model) gives
# exactly the rows of a load of the same disk image mounted plainly, and its
# reads really went through the model. On a terminal, list shows the songs read
# and the time left, and Ctrl+C or a kill stops the load: status 1, a reason,
# and no list.
# Usage: slow_disk_test.sh TAVRIN_CLI SLOW_DISK
# Exit 77 (reported as skipped) without root or mounts; a missing tool fails.
set -euo pipefail
cli=$(readlink -f "$1")
export SLOW_DISK_BIN=$(readlink -f "$2")
here=$(dirname "$(readlink -f "$0")")

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[[ $(id -u) -eq 0 ]] || skip "needs root for a FUSE file system, a loop device and mounts"
if [[ -z ${TAVRIN_IN_NAMESPACE:-} ]]; then
  unshare -m --propagation private true 2>/dev/null || skip "cannot make a private mount namespace"
  exec unshare -m --propagation private env TAVRIN_IN_NAMESPACE=1 "$0" "$@"
fi
for tool in mkfs.ext4 losetup filefrag lame; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
[[ -e /dev/fuse ]] || fail "/dev/fuse is missing"
# shellcheck source=slow_disk/slow_disk.sh
source "$here/slow_disk/slow_disk.sh"

work=$(mktemp -d /tmp/tavrin-slow-disk-XXXXXX)
mount -t tmpfs tmpfs "$work" || skip "cannot mount tmpfs"
cleanup() {
  for m in "$work/ipod" "$work/plain"; do umount "$m" 2>/dev/null || true; done
  [[ -n ${slow_disk_loop:-} ]] && losetup -d "$slow_disk_loop" 2>/dev/null || true
  umount "$work/fuse" 2>/dev/null || true
  umount -l "$work" 2>/dev/null || true
  rmdir "$work"
}
trap cleanup EXIT

slow_disk_make "$work" 150
slow_disk_plain "$work" || skip "no loop device here"
"$cli" list --json --all --root "$work/plain" | sed "s|$work/plain|ROOT|g" >"$work/plain.rows"
umount "$work/plain"
[[ $(wc -l <"$work/plain.rows") -ge 150 ]] || fail "the plain load listed $(wc -l <"$work/plain.rows") songs"

slow_disk_attach "$work" flash
slow_disk_drop_caches
"$cli" list --json --all --root "$work/ipod" | sed "s|$work/ipod|ROOT|g" >"$work/slow.rows"
slow_disk_detach "$work"
cat "$work/stats"
diff -u "$work/plain.rows" "$work/slow.rows" || fail "the rows differ through the simulated disk"
reads=$(awk '$1 == "reads" { print $2 }' "$work/stats")
# A first block of every song at least, a cold load cannot have read less.
((reads >= 150)) || fail "only $reads reads reached the simulated disk"

# A disk slow enough that the load is still reading when the signal comes: every
# command takes 100 ms, a few seconds for the first twenty songs.
slow_disk_attach "$work" flash --command-ms 100
for sig in INT TERM; do
  slow_disk_drop_caches
  /usr/bin/python3 - "$cli" "$work/ipod" "$sig" "$work/cancelled.out" >"$work/cancelled.err" <<'PY' ||
import os, pty, re, select, signal, subprocess, sys
cli, root, sig, out = sys.argv[1:]
master, slave = pty.openpty()
with open(out, "wb") as stdout:
    p = subprocess.Popen([cli, "list", "--root", root], stdin=subprocess.DEVNULL,
                         stdout=stdout, stderr=slave)
os.close(slave)
seen = b""
def more(bound):
    global seen
    if not select.select([master], [], [], bound)[0]:
        return False
    try:
        chunk = os.read(master, 4096)
    except OSError:  # the terminal's last writer is gone
        return False
    seen += chunk
    return bool(chunk)
# The progress line, once it has an estimate of the time left.
while not re.search(rb"Reading songs: \d+ of \d+, \d+:\d\d left", seen):
    if not more(120):
        sys.exit("no progress line with the time left: %r" % seen[-300:])
p.send_signal(getattr(signal, "SIG" + sig))
while more(120):
    pass
status = p.wait()
sys.stdout.write(seen.decode(errors="replace").replace("\r", "\n") + "\nstatus %d\n" % status)
PY
    fail "SIG$sig: $(tail -3 "$work/cancelled.err")"
  cat "$work/cancelled.err"
  grep -q '^status 1$' "$work/cancelled.err" || fail "SIG$sig: the status is not 1"
  grep -q 'Stopped before the end' "$work/cancelled.err" || fail "SIG$sig: no reason given"
  grep -q ' Songs$' "$work/cancelled.err" && fail "SIG$sig: a count of songs after the stop"
  [[ ! -s $work/cancelled.out ]] || fail "SIG$sig: rows written after the stop"
done
slow_disk_detach "$work"
echo "PASSED: $(wc -l <"$work/slow.rows") rows alike, $reads reads through the flash model;" \
  "the load stops on SIGINT and SIGTERM"
