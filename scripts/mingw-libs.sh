#!/usr/bin/env bash
# Builds the libraries that Debian has no MinGW-w64 package of from Debian's own source
# packages, once each, into a cache outside the checkout: libjpeg-turbo (the Windows
# build encodes the iPod's album art as JPEG), TagLib (ratings, play counts and
# pictures written into exported copies) and libdeflate (the compressed database).
# All are static, so that no DLL of theirs travels with the programs.
#
# Usage: scripts/mingw-libs.sh      builds what is missing, then prints the install prefix
# Environment: TAVRIN_MINGW_LIBS    where they are installed (default
#                                   ${XDG_CACHE_HOME:-$HOME/.cache}/orlune-tavrin/mingw-libs,
#                                   which cmake/mingw-w64.cmake searches)
#              TAVRIN_MINGW_JOBS    parallel jobs (default 2)
set -euo pipefail

prefix=${TAVRIN_MINGW_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/orlune-tavrin/mingw-libs}
work=$prefix.work
jobs=${TAVRIN_MINGW_JOBS:-2}
mingw=/usr/x86_64-w64-mingw32
# The root path keeps the host's libraries and headers out of what the builds find.
cross=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64
       -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
       -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres -DCMAKE_FIND_ROOT_PATH=$mingw
       -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
       -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$prefix)
if command -v ccache >/dev/null; then
  cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# $1: source package, $2: its Debian version; leaves it unpacked (patches applied) in $work.
fetch_source() {
  # Verified by apt against the archive's signed indexes; the machine has no deb-src
  # line, so apt works from a private state folder of its own.
  local apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=root")
  # The indexes of an earlier run serve as long as they still list this version.
  if ! apt-cache "${opts[@]}" showsrc "$1" 2>/dev/null | grep -qx "Version: $2"; then
    apt-get -qq "${opts[@]}" update >&2
  fi
  (cd "$work" && apt-get -qq "${opts[@]}" source "$1=$2" >&2)
}

mkdir -p "$work" "$prefix/lib" "$prefix/include"

# libjpeg-turbo: without SIMD (no assembler needed), the libjpeg 6.2 interface as
# Debian's libjpeg62-turbo has it; only the library and its headers.
jpeg_version=2.1.5
jpeg_deb=1:2.1.5-2
if [[ ! -f $prefix/.libjpeg-turbo-$jpeg_deb || ! -f $prefix/lib/libjpeg.a ]]; then
  src=$work/libjpeg-turbo-$jpeg_version
  [[ -d $src ]] || fetch_source libjpeg-turbo "$jpeg_deb"
  build=$work/build-jpeg
  rm -rf "$build"
  cmake -S "$src" -B "$build" "${cross[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >&2
  cmake --build "$build" -j "$jobs" --target jpeg-static >&2
  cp "$build/libjpeg.a" "$prefix/lib/libjpeg.a"
  cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$build/jconfig.h" "$prefix/include/"
  touch "$prefix/.libjpeg-turbo-$jpeg_deb"
fi

# TagLib 1.13, as Debian's libtag1-dev on Linux, with zlib from Debian's
# libz-mingw-w64-dev and the UTF-8 helpers from its libutfcpp-dev (headers only), as
# Debian builds it.
taglib_version=1.13
taglib_deb=1.13-2+deb12u1
if [[ ! -f $prefix/.taglib-$taglib_deb || ! -f $prefix/lib/libtag.a ]]; then
  src=$work/taglib-$taglib_version
  # A source of another Debian version is replaced, not built.
  if [[ ! -f $work/taglib_$taglib_deb.dsc || ! -d $src ]]; then
    rm -rf "$src"
    fetch_source taglib "$taglib_deb"
  fi
  build=$work/build-taglib
  rm -rf "$build"
  cmake -S "$src" -B "$build" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_BINDINGS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DWITH_ZLIB=ON -DWITH_ASF=ON -DWITH_MP4=ON \
        -DZLIB_INCLUDE_DIR=$mingw/include -DZLIB_LIBRARY=$mingw/lib/libz.a \
        -DCMAKE_CXX_FLAGS="-I/usr/include/utf8cpp" -DCMAKE_INSTALL_LIBDIR=lib >&2
  cmake --build "$build" -j "$jobs" >&2
  rm -rf "$prefix/include/taglib"
  cmake --install "$build" >&2
  rm -rf "$prefix/bin"
  # taglib.pc names zlib as -lz beside libtag.a: this link makes that zlib the static
  # one (the MinGW import library would otherwise win and want zlib1.dll), and the
  # headers must not ask for DLL imports of a static library.
  ln -sfn "$mingw/lib/libz.a" "$prefix/lib/libz.a"
  sed -i 's/^Cflags:.*/& -DTAGLIB_STATIC/' "$prefix/lib/pkgconfig/taglib.pc"
  touch "$prefix/.taglib-$taglib_deb"
fi
# libdeflate 1.14, as Debian's libdeflate-dev on Linux (the compressed iTunesCDB
# inflates with it): its own Makefile, only the static library, with a .pc file
# written here as Debian's package has one.
deflate_version=1.14
deflate_deb=1.14-1
if [[ ! -f $prefix/.libdeflate-$deflate_deb || ! -f $prefix/lib/libdeflate.a ]]; then
  src=$work/libdeflate-$deflate_version
  if [[ ! -f $work/libdeflate_$deflate_deb.dsc || ! -d $src ]]; then
    rm -rf "$src"
    fetch_source libdeflate "$deflate_deb"
  fi
  make -C "$src" -j "$jobs" clean >&2
  # The static library only: its file name differs by system, so it is asked for by
  # the name the Makefile gives it here.
  lib=$(make -s -C "$src" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
          -pn 2>/dev/null | sed -n 's/^STATIC_LIB := //p' | head -1)
  make -C "$src" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
       "${lib:-libdeflate.a}" >&2
  cp "$src/${lib:-libdeflate.a}" "$prefix/lib/libdeflate.a"
  cp "$src/libdeflate.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip
Version: $deflate_version
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
PC
  touch "$prefix/.libdeflate-$deflate_deb"
fi
echo "$prefix"
