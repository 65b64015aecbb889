#!/usr/bin/env bash
# The package on a Debian 12 machine that never built the project: in a clean
# root that debootstrap makes from Debian's archive, apt-get installs the .deb
# with what it depends on (recommended packages left out, so that its Depends
# alone must carry the programs), tavrin-cli lists a demonstration iPod, the
# window starts under Xvfb on it and ends cleanly, and apt-get remove takes away every
# file and folder the package brought.
# Root only: a chroot, with mounts in a namespace of its own. The Debian root is
# downloaded once into CACHE_DIR (or $TAVRIN_CLEAN_ROOT_CACHE, which CI keeps
# between runs), made again when a month old, and unpacked afresh for each run;
# the packages apt-get downloads are kept there too, and checked against the
# archive's signed index like any other.
# Usage: clean_root_test.sh DEB SOURCE_DIR CACHE_DIR
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: needs root (debootstrap and a chroot)"
  exit 77
fi
deb=$(readlink -f "$1")
src=$(readlink -f "$2")
cache=${TAVRIN_CLEAN_ROOT_CACHE:-$3}
cache=$(mkdir -p "$cache" && readlink -f "$cache")
mirror=${TAVRIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
fail() {
  echo "FAILED: $*"
  [[ -s ${work:-/nonexistent}/tavrin.log ]] && cat "$work/tavrin.log"
  exit 1
}
for tool in debootstrap unshare chroot Xvfb xdotool import lame ffmpeg; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh package installs it)"
done
[[ -f $deb ]] || fail "no package $deb"

# The mounts below vanish with the namespace, whatever ends the test.
if [[ -z ${TAVRIN_CLEAN_ROOT_NS:-} ]]; then
  TAVRIN_CLEAN_ROOT_NS=1 exec unshare --mount --propagation private "$0" "$@"
fi

source "$src/tests/xvfb.sh" # start_xvfb, find_shown_window, wait_until, process_ended
work=$(mktemp -d /tmp/tavrin-clean-root-XXXXXX)
root=$work/root
pids=()
# The root's mounts come off before anything is removed: a removal that went down
# a bound /dev or /sys would delete the machine's own.
end_test() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for m in tmp/.X11-unix var/cache/apt/archives sys dev proc; do
    mountpoint -q "$root/$m" && umount -R -l "$root/$m"
  done
  if ! grep -q " $work/" /proc/self/mounts; then rm -rf --one-file-system "$work"; fi
}
trap end_test EXIT
t0=$SECONDS
took() { echo "$1: $((SECONDS - t0)) s"; t0=$SECONDS; }

# --- A Debian 12 root, as debootstrap makes it, kept in the cache -------------------
base=$cache/bookworm-minbase.tar
find "$base" -mtime +30 -delete 2>/dev/null || true
if [[ ! -f $base ]]; then
  rm -rf "$cache/new-root"
  debootstrap --variant=minbase bookworm "$cache/new-root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log"; fail "debootstrap failed"; }
  # The archive's updates and security fixes, as an installed machine has them.
  cat >"$cache/new-root/etc/apt/sources.list" <<LIST
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
LIST
  tar -C "$cache/new-root" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$cache/new-root"
  took "debootstrap"
fi
mkdir "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service starts inside the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mkdir -p "$cache/archives/partial"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
              DEBIAN_FRONTEND=noninteractive "$@"; }
in_root chown _apt:root /var/cache/apt/archives/partial # apt downloads as _apt

# Every file of the root but the package system's own records, caches and logs.
files() {
  (cd "$root" && find . -xdev \( -path ./tmp -o -path ./proc -o -path ./dev -o -path ./sys -o -path ./run \
     -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \
     -o -path ./root \) -prune -o -print | sed 's|^\.||' | sort)
}
packages() { in_root dpkg-query -W -f='${Package}\n' | sort; }

in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update failed"; }
files >"$work/files-before"
packages >"$work/packages-before"

# --- Install --------------------------------------------------------------------
cp "$deb" "$root/tmp/"
if ! in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" \
     >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "apt-get install of $(basename "$deb") failed"
fi
packages >"$work/packages-installed"
echo "apt-get installed $(comm -13 "$work/packages-before" "$work/packages-installed" | wc -l) packages"
took "install"

# --- tavrin-cli on the demonstration iPod ----------------------------------------
/usr/bin/python3 "$src/tests/make_ipod.py" demo "$root/tmp/demo" >/dev/null
list=$(in_root tavrin-cli list --root /tmp/demo 2>"$work/list.err") ||
  { cat "$work/list.err"; fail "tavrin-cli list failed"; }
listed=$(grep -c . <<<"$list")
((listed == 39)) || fail "tavrin-cli lists $listed songs of the demo, not 39"
grep -q $'\t夜の電車\t' <<<"$list" || fail "no Unicode title in the list"
echo "tavrin-cli list --root DEMO: $listed songs"

# --- The window under Xvfb -------------------------------------------------------
start_xvfb || fail "Xvfb did not start"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mkdir -m 700 "$root/tmp/runtime"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
  XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=xcb tavrin /tmp/demo >"$work/tavrin.log" 2>&1 &
tavrin_pid=$!
pids+=("$tavrin_pid")
main=$(find_shown_window '^iPod /tmp/demo - Orlune Tavrin v' 60) || fail "no window on the demo folder"
if [[ -n ${TAVRIN_SCREENSHOTS:-} ]]; then
  mkdir -p "$TAVRIN_SCREENSHOTS"
  import -window "$main" "$TAVRIN_SCREENSHOTS/clean-root-window.png"
fi
echo "tavrin: '$(xdotool getwindowname "$main")'"
# A SIGTERM ends it as File > Exit does.
kill -TERM "$tavrin_pid"
wait_until 30 process_ended "$tavrin_pid" || fail "tavrin did not end on SIGTERM"
status=0
wait "$tavrin_pid" || status=$?
((status == 0)) || fail "tavrin ended with status $status"
umount "$root/tmp/.X11-unix"
took "run"

# --- Remove -------------------------------------------------------------------------
in_root apt-get remove -y -qq orlune-tavrin >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; fail "apt-get remove failed"; }
state=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' orlune-tavrin 2>/dev/null || true)
[[ -z $state || $state == "un " ]] || fail "dpkg still knows the package as '$state'"
# Without maintainer scripts (checked here) the package can leave behind only
# its own paths: each one that was not in the root before must be gone, unless a
# package that came with it owns it too (a shared folder such as the icon theme's).
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v -x -e '' -e control -e md5sums || true)
[[ -z $scripts ]] || fail "the package has maintainer scripts ($scripts): check what they leave"
left=()
while read -r path; do
  grep -qxF "$path" "$work/files-before" && continue
  [[ -e $root$path || -L $root$path ]] || continue
  in_root dpkg-query -S "$path" </dev/null >/dev/null 2>&1 || left+=("$path")
done < <(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep .)
((${#left[@]} == 0)) || fail "apt-get remove left behind: ${left[*]}"
took "remove"
echo "1 passed, 0 failed"
