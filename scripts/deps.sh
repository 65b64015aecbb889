#!/usr/bin/env bash
# Installs the Debian packages a task needs, and nothing when they are all there.
# Usage: scripts/deps.sh run|test|demo|package|windows-package|ci
set -euo pipefail

build=(cmake make g++ pkg-config nlohmann-json3-dev zlib1g-dev liburing-dev libcli11-dev qt6-base-dev libgl-dev qt6-multimedia-dev libxxhash-dev libicu-dev libjpeg62-turbo-dev libtag1-dev libdeflate-dev)
# Play and Stop: Qt Multimedia with its FFmpeg backend, sound through PulseAudio.
run=(fonts-dejavu-core libqt6multimedia6)
# make demo (tests/make_ipod.py demo) encodes its songs with lame and ffmpeg (AAC,
# Apple Lossless) and tags them with mutagen.
demo=(lame ffmpeg python3 python3-mutagen)
# Every tool a test runs is here: a missing one fails the test rather than
# skipping it. tests/make_ipod.py makes the test iPods (lame, mutagen); ffmpeg,
# id3v2, eyeD3, mutagen and AtomicParsley write the files the readers are checked
# on, libgpod an iPod database (and its album art, scaled by gdk-pixbuf). The window tests run the program under Xvfb,
# drive it with xdotool, take screenshots with ImageMagick's import, put its icon
# in trayer's panel (restoring it under openbox, checked with xprop, xwininfo and
# wmctrl) and play through a PulseAudio null sink with Qt Multimedia's
# FFmpeg backend. The root tests mount ext4 (e2fsprogs) and FAT images (dosfstools
# makes them; fusefat mounts them where the kernel has no vfat). The install test
# validates the desktop entry and formats and shows the man page; the metadata
# test validates the AppStream file (appstream) and reads the changelog
# (dpkg-dev); the Windows icon is read with icoutils. The simulated iPod disk
# (tests/slow_disk) is a libfuse3 file system under a loop device.
test=(libgtest-dev libgmock-dev libgpod-dev pkg-config lame ffmpeg id3v2 python3 python3-mutagen eyed3
      atomicparsley e2fsprogs util-linux mount dosfstools fusefat xvfb xauth xdotool imagemagick
      fonts-dejavu-core trayer openbox x11-utils wmctrl pulseaudio libqt6multimedia6 desktop-file-utils groff-base man-db
      appstream dpkg-dev icoutils libfuse3-dev libgdk-pixbuf-2.0-dev)
# make package (scripts/package-deb.sh): dpkg-shlibdeps and dpkg-buildflags
# (dpkg-dev), lintian; its clean-root test makes a Debian root with debootstrap,
# a demonstration iPod, and runs the window under Xvfb.
package=(dpkg-dev lintian appstream desktop-file-utils debootstrap xvfb xauth xdotool imagemagick
         lame ffmpeg python3 python3-mutagen)
# The Windows build needs the MinGW C compiler for GoogleTest, and Wine to run it
# (icoutils, in the test group, reads the icon and version resource of its programs).
# scripts/mingw-libs.sh builds TagLib for it as Debian does, with the UTF-8 helpers of
# libutfcpp-dev (headers only) and unpacks Debian's sources with dpkg-source (dpkg-dev).
ci=(clang clang-format xxd libclang-rt-14-dev libbenchmark-dev libtag1-dev g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 libutfcpp-dev dpkg-dev)
# scripts/windows-package.sh: Qt for MinGW built from Debian's sources, the program
# run under Wine and Xvfb, the zip; libutfcpp-dev for TagLib's build in scripts/mingw-libs.sh.
windows_package=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                 wine wine64 xvfb xauth xdotool imagemagick ninja-build dpkg-dev perl zip
                 qt6-base-dev-tools fonts-dejavu-core lame ffmpeg python3 python3-mutagen icoutils
                 libz-mingw-w64-dev libutfcpp-dev)

want=("${build[@]}")
for group in "$@"; do
  case "$group" in
    run) want+=("${run[@]}") ;;
    test) want+=("${test[@]}") ;;
    demo) want+=("${demo[@]}") ;;
    package) want+=("${package[@]}") ;;
    windows-package) want+=("${windows_package[@]}") ;;
    ci) want+=("${test[@]}" "${ci[@]}" "${package[@]}") ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
