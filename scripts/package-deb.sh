#!/usr/bin/env bash
# Builds the Debian package of the program on Debian 12 in one command: a Release
# build for /usr with Debian's own compiler and linker flags (the hardening that
# lintian asks for), `cpack -G DEB`, then lintian on the result.
#
# Usage: scripts/package-deb.sh [BUILD_DIR]     (default build-deb)
# Prints the package's path last. `ctest --test-dir BUILD_DIR` then runs the
# package's tests: lintian again, and as root the install into a clean Debian root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build-deb}
jobs=${JOBS:-$(nproc)}

scripts/deps.sh package

# dpkg-buildflags is what a Debian package build uses: -O2 -g, the stack
# protector, _FORTIFY_SOURCE, and relro with immediate binding at link time.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTAVRIN_WERROR=ON \
  -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_PACKAGE_TESTS=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/orlune-tavrin_${version}_$(dpkg --print-architecture).deb
packaging/lintian_test.sh "$deb"
echo "Package: $deb"
