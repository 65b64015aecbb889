# shellcheck shell=bash
# A failing iPod disk, as shell functions for the tests that source this file
# (as root, in a mount namespace of their own):
#
#   fault_fs_mount SRC MNT [OPTION...]
#                               SRC served read-only at MNT by fault_fs with its
#                               options (--eio-after N, --eio-file TEXT, ...;
#                               see fault_fs.cpp), in the background; returns
#                               once it serves, or 1 if it did not start
#   fault_fs_unmount MNT        MNT lazily unmounted, which also ends the reads
#                               it holds (they fail with EIO); returns once
#                               fault_fs has ended, with its status, or 1 if it
#                               did not end within 10 s
#   fault_fs_wait_log FILE PATTERN TIMEOUT_S
#                               returns once a line of FILE (a --log) matches
#                               the extended regular expression PATTERN, or 1
#                               after TIMEOUT_S seconds
#
# FAULT_FS_BIN names the fault_fs executable.

declare -gA fault_fs_pids=()

fault_fs_mount() {
  local src=$1 mnt=$2
  shift 2
  mnt=$(readlink -f "$mnt")
  local ready
  ready=$(mktemp -u /tmp/fault-fs-ready-XXXXXX)
  mkfifo "$ready"
  "${FAULT_FS_BIN:?}" "$src" "$mnt" --ready "$ready" -f "$@" &
  fault_fs_pids[$mnt]=$!
  # Opened for writing once it serves; a daemon that failed to mount never
  # does, and the timeout says so.
  if ! timeout 30 cat "$ready" >/dev/null; then
    rm -f "$ready"
    kill "${fault_fs_pids[$mnt]}" 2>/dev/null
    wait "${fault_fs_pids[$mnt]}" 2>/dev/null
    unset "fault_fs_pids[$mnt]"
    echo "fault_fs did not start at $mnt" >&2
    return 1
  fi
  rm -f "$ready"
}

fault_fs_unmount() {
  local mnt
  mnt=$(readlink -f "$1")
  local pid=${fault_fs_pids[$mnt]:?no fault_fs mounted at $mnt}
  unset "fault_fs_pids[$mnt]"
  umount -l "$mnt" || return 1
  # Bounded, as a held read that the unmount failed to release would hang a
  # plain wait.
  local deadline=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      echo "fault_fs at $mnt did not end after the unmount" >&2
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.05
  done
  wait "$pid"
}

fault_fs_wait_log() {
  local file=$1 pattern=$2 timeout_s=$3
  local deadline=$((SECONDS + timeout_s))
  until [[ -f $file ]] && grep -Eq -- "$pattern" "$file"; do
    if ((SECONDS >= deadline)); then
      echo "no line matching '$pattern' in $file after ${timeout_s} s" >&2
      return 1
    fi
    sleep 0.05
  done
}
