#!/usr/bin/env bash
# The load and the export on the simulated USB iPod disk (tests/slow_disk),
# cold, for the hard-disk and the flash model, each beside its floors
# (bench/slow_disk_bench.cpp).
#
#   sudo bench/slow_disk_bench.sh BUILD [SONGS] [BENCHMARK OPTION...]
#
# BUILD is a build folder configured with -DTAVRIN_BUILD_BENCH=ON, with
# slow_disk_bench, slow_disk and tavrin-cli built. SONGS (2000; 0 for none)
# songs are laid on a fresh disk image in memory for the load, their tags
# only; the export reads songs through, so SLOW_DISK_EXPORT_SONGS (200; 0 for
# none) songs written whole lie on a second image. SLOW_DISK_MODELS ("hdd
# flash") picks the models; SLOW_DISK_HDD and SLOW_DISK_FLASH add options to
# slow_disk's numbers, e.g. SLOW_DISK_HDD="--rpm 5400"; SLOW_DISK_LOAD and
# SLOW_DISK_EXPORT choose the benchmarks of each part (regular expressions).
set -euo pipefail
build=$(readlink -f "${1:?usage: slow_disk_bench.sh BUILD [SONGS] [BENCHMARK OPTION...]}")
songs=${2:-2000}
shift $(($# > 1 ? 2 : 1))
here=$(dirname "$(readlink -f "$0")")
[[ $(id -u) -eq 0 ]] || { echo "needs root: mounts, a loop device and dropping the page cache"; exit 1; }
if [[ -z ${TAVRIN_IN_NAMESPACE:-} ]]; then
  exec unshare -m --propagation private env TAVRIN_IN_NAMESPACE=1 "$0" "$build" "$songs" "$@"
fi
export SLOW_DISK_BIN=$build/tests/slow_disk/slow_disk
bench=$build/bench/slow_disk_bench
for f in "$SLOW_DISK_BIN" "$bench"; do [[ -x $f ]] || { echo "build $f first"; exit 1; }; done
# shellcheck source=../tests/slow_disk/slow_disk.sh
source "$here/../tests/slow_disk/slow_disk.sh"

# In memory, so that a dropped page cache leaves the image where it was: the
# model alone decides how long a read takes.
work=$(mktemp -d /tmp/tavrin-slow-disk-XXXXXX)
mount -t tmpfs tmpfs "$work"
cleanup() {
  for disk in "$work" "$work/whole"; do
    umount "$disk/ipod" 2>/dev/null || true
    [[ -n ${slow_disk_loop:-} ]] && losetup -d "$slow_disk_loop" 2>/dev/null || true
    umount "$disk/fuse" 2>/dev/null || true
  done
  umount -l "$work" 2>/dev/null || true
  rmdir "$work"
}
trap cleanup EXIT
# $1: the disk's folder; $2: the benchmarks; then the options.
run_models() {
  local disk=$1 filter=$2
  shift 2
  for model in ${SLOW_DISK_MODELS:-hdd flash}; do
    extra=SLOW_DISK_${model^^}
    # shellcheck disable=SC2086
    slow_disk_attach "$disk" "$model" ${!extra:-}
    echo "== $model model ${!extra:-}"
    SLOW_DISK_ROOT=$disk/ipod "$bench" --benchmark_filter="$filter" "$@"
    slow_disk_detach "$disk"
    echo "slow_disk served: $(tr '\n' ' ' <"$disk/stats")"
  done
}

if ((songs > 0)); then
  echo "== the load: a disk of $songs songs"
  slow_disk_make "$work" "$songs"
  run_models "$work" "${SLOW_DISK_LOAD:-^BM_(FolderOrderFloor|DiskOrderFloor|DatabaseAndListingFloor|CliList|EarlyList|Load)}" "$@"
fi
export_songs=${SLOW_DISK_EXPORT_SONGS:-200}
if ((export_songs > 0)); then
  echo "== the export: a disk of $export_songs songs written whole"
  mkdir -p "$work/whole" "$work/dest"
  slow_disk_make "$work/whole" "$export_songs" --whole
  export SLOW_DISK_DEST=$work/dest
  run_models "$work/whole" "${SLOW_DISK_EXPORT:-^BM_(CliExport|Export|Cp|WholeFilesDiskOrderFloor)}" "$@"
fi
