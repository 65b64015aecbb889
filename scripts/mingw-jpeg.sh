#!/usr/bin/env bash
# Builds libjpeg-turbo for MinGW-w64 from Debian's own source package, once, into a
# cache outside the checkout: Debian has no MinGW package of it, and the Windows build
# encodes the iPod's album art as JPEG. A static library without SIMD (no assembler
# needed), the libjpeg 6.2 interface as Debian's libjpeg62-turbo has it.
#
# Usage: scripts/mingw-jpeg.sh      builds when missing, then prints the install prefix
# Environment: TAVRIN_MINGW_LIBS    where it is installed (default
#                                   ${XDG_CACHE_HOME:-$HOME/.cache}/orlune-tavrin/mingw-libs,
#                                   which cmake/mingw-w64.cmake searches)
#              TAVRIN_MINGW_JOBS    parallel jobs (default 2)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TAVRIN_MINGW_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/orlune-tavrin/mingw-libs}
work=$prefix.work
jobs=${TAVRIN_MINGW_JOBS:-2}
version=2.1.5
deb_version=1:2.1.5-2
stamp=$prefix/.libjpeg-turbo-$deb_version

if [[ -f $stamp && -f $prefix/lib/libjpeg.a ]]; then
  echo "$prefix"
  exit 0
fi

src=$work/libjpeg-turbo-$version
if [[ ! -d $src ]]; then
  # Verified by apt against the archive's signed indexes; the machine has no deb-src
  # line, so apt works from a private state folder of its own.
  apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
        -o "APT::Sandbox::User=root")
  apt-get -qq "${opts[@]}" update >&2
  (cd "$work" && apt-get -qq "${opts[@]}" source "libjpeg-turbo=$deb_version" >&2)
fi

build=$work/build
rm -rf "$build"
cmake -S "$src" -B "$build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 \
      -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
      -DWITH_JAVA=OFF -DCMAKE_INSTALL_DOCDIR="$work/doc" -DCMAKE_INSTALL_MANDIR="$work/man" >&2
cmake --build "$build" -j "$jobs" --target jpeg-static >&2
# Only the library and its headers: the static build's programs are not needed.
mkdir -p "$prefix/lib" "$prefix/include"
cp "$build/libjpeg.a" "$prefix/lib/libjpeg.a"
cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$build/jconfig.h" "$prefix/include/"
touch "$stamp"
echo "$prefix"
