#!/usr/bin/env bash
# Installs the Debian packages a task needs, and nothing when they are all there.
# Usage: scripts/deps.sh run|test|demo|ci
set -euo pipefail

build=(cmake make g++ pkg-config nlohmann-json3-dev zlib1g-dev liburing-dev libcli11-dev qt6-base-dev libgl-dev qt6-multimedia-dev)
# Play and Stop: Qt Multimedia with its FFmpeg backend, sound through PulseAudio.
run=(fonts-dejavu-core libqt6multimedia6)
# make demo encodes its songs with lame and ffmpeg (AAC, Apple Lossless) and tags
# them with mutagen.
demo=(lame ffmpeg python3 python3-mutagen)
# The window tests run the program under Xvfb, drive it with xdotool and take
# screenshots with ImageMagick's import. The export is tried on a FAT image
# (dosfstools makes it; fusefat mounts it where the kernel has no vfat).
test=(libgtest-dev libgmock-dev libgpod-dev pkg-config lame ffmpeg id3v2 python3 python3-mutagen eyed3 e2fsprogs util-linux
      mount xvfb xauth xdotool imagemagick fonts-dejavu-core dosfstools fusefat trayer pulseaudio
      desktop-file-utils groff-base atomicparsley)
# The Windows build needs the MinGW C compiler for GoogleTest, and Wine to run it.
ci=(clang clang-format xxd libclang-rt-14-dev libbenchmark-dev libtag1-dev g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix wine wine64)
# scripts/windows-package.sh: Qt for MinGW built from Debian's sources, the program
# run under Wine and Xvfb, the zip.
windows_package=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                 wine wine64 xvfb xauth xdotool imagemagick ninja-build dpkg-dev perl zip
                 qt6-base-dev-tools fonts-dejavu-core lame ffmpeg python3 python3-mutagen)

want=("${build[@]}")
for group in "$@"; do
  case "$group" in
    run) want+=("${run[@]}") ;;
    test) want+=("${test[@]}") ;;
    demo) want+=("${demo[@]}") ;;
    windows-package) want+=("${windows_package[@]}") ;;
    ci) want+=("${test[@]}" "${ci[@]}") ;;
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
