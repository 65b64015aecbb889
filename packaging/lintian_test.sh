#!/usr/bin/env bash
# The Debian package: lintian finds no error and no warning (its notes are shown,
# and README's "Installing" says why those that remain stay); the package holds
# what a Debian user looks for, and its dependencies came from the binaries.
# Usage: lintian_test.sh DEB
set -euo pipefail
deb=$(readlink -f "$1")
fail() { echo "FAILED: $*"; exit 1; }
for tool in lintian dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh package installs it)"
done
[[ -f $deb ]] || fail "no package $deb"

# -I: the notes too, so that a new one is seen; only errors and warnings fail.
status=0
out=$(lintian -I --fail-on error,warning "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$out" || true
((status == 0)) || fail "lintian: errors or warnings above (status $status)"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for f in /usr/bin/tavrin /usr/bin/tavrin-cli /usr/share/applications/orlune-tavrin.desktop \
         /usr/share/metainfo/io.github.orlune_tavrin.tavrin.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/orlune-tavrin.svg \
         /usr/share/icons/hicolor/256x256/apps/orlune-tavrin.png \
         /usr/share/man/man1/tavrin.1.gz /usr/share/man/man1/tavrin-cli.1.gz \
         /usr/share/doc/orlune-tavrin/copyright /usr/share/doc/orlune-tavrin/changelog.gz; do
  grep -qx "$f" <<<"$contents" || fail "the package lacks $f"
done
# dpkg-shlibdeps names the libraries' packages with their lowest versions; a
# hand-written list would not name liburing, which only the core links.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6multimedia6 libqt6network6 liburing2 libstdc++6; do
  [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks $lib with its version: $depends"
done
echo "Depends: $depends"
echo "1 passed, 0 failed"
