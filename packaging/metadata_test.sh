#!/usr/bin/env bash
# What a software centre and a desktop read of the installed program: cmake
# --install into a scratch prefix gives an AppStream file that appstreamcli
# accepts with --strict, a desktop entry that desktop-file-validate accepts, and
# man pages that groff formats without a warning; the AppStream file names what
# the install holds (its desktop entry, icon and programs); and the one version
# of the project is the one the AppStream release, the changelog and the man
# pages give, on the day of the changelog's entry.
# Usage: metadata_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(readlink -f "$1")
src=$(readlink -f "$2")
fail() { echo "FAILED: $*"; exit 1; }
for tool in appstreamcli desktop-file-validate groff dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh test installs it)"
done

work=$(mktemp -d /tmp/tavrin-metadata-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix

metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml')
[[ $(wc -l <<<"$metainfo") -eq 1 && -s $metainfo ]] || fail "not one metainfo file: '$metainfo'"
id=$(basename "$metainfo" .metainfo.xml)
# --no-net: the screenshot and the home page are not fetched, the machine may be offline.
appstreamcli validate --strict --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
desktop-file-validate "$prefix/share/applications/orlune-tavrin.desktop" ||
  fail "the desktop entry does not validate"

# Each field of the AppStream file that a software centre acts on, through the
# XPath of Python's standard library.
field() {
  /usr/bin/python3 - "$metainfo" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for node in root.findall(sys.argv[2]):
    print(node.text if node.text is not None and node.text.strip() else node.attrib.get("version", "") + " " + node.attrib.get("date", ""))
PY
}
[[ $(field ./id) == "$id" ]] || fail "the file is named $id, its id is $(field ./id)"
launchable=$(field "./launchable[@type='desktop-id']")
[[ -f $prefix/share/applications/$launchable ]] || fail "the launchable $launchable is not installed"
icon=$(field "./icon[@type='stock']")
grep -qx "Icon=$icon" "$prefix/share/applications/orlune-tavrin.desktop" ||
  fail "the AppStream icon $icon is not the desktop entry's"
[[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg &&
   -f $prefix/share/icons/hicolor/128x128/apps/$icon.png ]] || fail "no icon $icon installed"
binaries=$(field ./provides/binary | sort | tr '\n' ' ')
[[ $binaries == "tavrin tavrin-cli " ]] || fail "provides the binaries '$binaries'"
for b in $binaries; do [[ -x $prefix/bin/$b ]] || fail "provides $b, which is not installed"; done
for page in tavrin tavrin-cli; do
  [[ -s $prefix/share/man/man1/$page.1 ]] || fail "no man page $page(1)"
  warnings=$(groff -man -Tutf8 -ww "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "groff warns on $page(1): $warnings"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
# The newest release comes first, as AppStream wants.
read -r release_version release_date < <(field ./releases/release | head -n1)
[[ $release_version == "$version" ]] ||
  fail "the newest AppStream release is $release_version, the project is $version"
changelog=$src/data/changelog
[[ $(dpkg-parsechangelog -l "$changelog" -S Version) == "$version" ]] ||
  fail "the changelog's newest entry is $(dpkg-parsechangelog -l "$changelog" -S Version), the project is $version"
changelog_day=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)
[[ $changelog_day == "$release_date" ]] ||
  fail "the AppStream release is dated $release_date, the changelog's entry $changelog_day"
for page in tavrin tavrin-cli; do
  grep -q "^\.TH .* \"Orlune Tavrin $version\"" "$prefix/share/man/man1/$page.1" ||
    fail "$page(1) does not say version $version"
done
gzip -dc "$build/data/changelog.gz" | cmp -s - "$changelog" || fail "the installed changelog is stale"
echo "1 passed, 0 failed"
