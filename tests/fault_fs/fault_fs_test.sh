#!/usr/bin/env bash
# The failing disk's faults, seen through plain tools: each case mounts a small
# tree with its options and checks what cat, dd and ls meet.
# Usage: fault_fs_test.sh FAULT_FS
# Exit 77 (reported as skipped) without root or a mount namespace; a missing
# tool fails.
set -euo pipefail
FAULT_FS_BIN=$(readlink -f "$1")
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
# shellcheck source=fault_fs.sh
source "$here/fault_fs.sh"

work=$(mktemp -d /tmp/tavrin-fault-fs-XXXXXX)
src=$work/src mnt=$work/mnt
cleanup() {
  for m in "${!fault_fs_pids[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$src/sub/deep" "$mnt"
head -c 300000 /dev/urandom >"$src/a.bin"
head -c 10000 /dev/urandom >"$src/sub/b.txt"
head -c 20000 /dev/urandom >"$src/sub/deep/c.bin"
head -c 4096 /dev/urandom >"$src/held.bin"
head -c $((5 * 4096)) /dev/urandom >"$src/pages.bin"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Runs a command that must fail with the given message.
fails_with() {
  local message=$1
  shift
  if "$@" >/dev/null 2>"$work/err"; then fail "'$*' succeeded"; fi
  grep -q "$message" "$work/err" || fail "'$*' failed otherwise: $(cat "$work/err")"
}
# One read(2) of the 4 KB page at index $2 of file $1.
page() { dd if="$1" bs=4096 skip="$2" count=1 status=none; }

case_passthrough() {
  diff <(cd "$src" && find . -printf '%p %y %s\n' | sort) \
    <(cd "$mnt" && find . -printf '%p %y %s\n' | sort) || fail "the trees differ"
  for f in a.bin sub/b.txt sub/deep/c.bin held.bin pages.bin; do
    cmp "$src/$f" "$mnt/$f" || fail "$f differs"
  done
  fails_with "Read-only file system" touch "$mnt/new"
  fails_with "Read-only file system" dd if=/dev/zero of="$mnt/a.bin" bs=1 count=1 conv=notrunc
  grep -Eq '^read /a\.bin 0 [0-9]+ [0-9]+$' "$log" || fail "no read of a.bin in the log"
}

case_eio_file() {
  local t0
  t0=$(now_ms)
  fails_with "Input/output error" cat "$mnt/sub/b.txt"
  (($(now_ms) - t0 >= 600)) || fail "the failing read took $(($(now_ms) - t0)) ms, not 600"
  cmp "$src/sub/deep/c.bin" "$mnt/sub/deep/c.bin" || fail "another file under sub/ failed"
  grep -Eq '^read /sub/b\.txt 0 [0-9]+ EIO$' "$log" || fail "no failed read in the log"
}

case_eio_after() {
  local i
  for i in 0 1 2; do
    cmp <(page "$src/pages.bin" $i) <(page "$mnt/pages.bin" $i) || fail "read $((i + 1)) differs"
  done
  fails_with "Input/output error" page "$mnt/pages.bin" 3
  fails_with "Input/output error" page "$mnt/pages.bin" 0
  [[ $(grep -c ' 4096$' "$log") -eq 3 ]] || fail "not 3 good reads: $(cat "$log")"
}

case_vanish() {
  [[ $(ls "$mnt/sub" | tr '\n' ' ') == "b.txt deep " ]] || fail "sub/ before the vanish"
  exec 3<"$mnt/a.bin"
  cmp <(head -c 4096 "$src/a.bin") <(dd bs=4096 count=1 status=none <&3) || fail "the first read"
  fails_with "Input/output error" dd bs=4096 count=1 status=none <&3
  exec 3<&-
  fails_with "No such file or directory" ls "$mnt/sub"
  fails_with "No such file or directory" cat "$mnt/held.bin"
  [[ $(stat -c %F "$mnt") == directory ]] || fail "the mount point no longer stats"
  [[ -z $(ls -A "$mnt") ]] || fail "the gone disk's root still lists: $(ls -A "$mnt")"
}

case_block_ms() {
  local t0
  t0=$(now_ms)
  cmp "$src/sub/b.txt" "$mnt/sub/b.txt" || fail "the held file's bytes differ"
  (($(now_ms) - t0 >= 1500)) || fail "the held read took $(($(now_ms) - t0)) ms, not 1500"
  grep -Eq '^block /sub/b\.txt 0 [0-9]+ 1500$' "$log" || fail "no held read in the log"
}

case_block_held() {
  timeout 20 cat "$mnt/held.bin" >/dev/null 2>"$work/held.err" &
  local held=$!
  fault_fs_wait_log "$log" '^block /held\.bin 0 ' 10 || fail "the read never arrived"
  kill -0 "$held" 2>/dev/null || fail "cat was not held: $(cat "$work/held.err")"
  timeout 10 cmp "$src/a.bin" "$mnt/a.bin" || fail "another file did not read while one was held"
  kill -0 "$held" 2>/dev/null || fail "cat ended before the unmount"
  fault_fs_unmount "$mnt" || fail "the unmount with a held read failed"
  local status=0
  wait "$held" || status=$?
  ((status != 124)) || fail "the unmount left cat held"
  ((status != 0)) || fail "the held cat succeeded"
  grep -q "Input/output error" "$work/held.err" || fail "cat saw $(cat "$work/held.err")"
}

cases=(
  "passthrough|"
  "eio_file|--eio-file sub/b --fail-ms 600"
  "eio_after|--eio-after 3"
  "vanish|--vanish-after 1"
  "block_ms|--block-file sub/b --block-ms 1500"
  "block_held|--block-file held"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -ra options <<<"${c#*|}"
  log=$work/$name.log
  fault_fs_mount "$src" "$mnt" --log "$log" "${options[@]}" || fail "no mount"
  "case_$name"
  if [[ -n ${fault_fs_pids[$(readlink -f "$mnt")]:-} ]]; then
    fault_fs_unmount "$mnt" || fail "the unmount failed"
  fi
  echo "ok: $name (${options[*]:-no faults})"
done
echo "PASSED: ${#cases[@]} cases"
