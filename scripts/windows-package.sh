#!/usr/bin/env bash
# Builds the Windows package of the program on Debian 12: Qt 6.4.2 for MinGW-w64 from
# Debian's own sources (once, into a cache outside the checkout), the program with it, a
# zip that runs without installing anything, the window tests under Wine, and the
# packaged program driven under Wine and Xvfb through File > Locate iPod to a loaded list.
#
# Usage: scripts/windows-package.sh
#        scripts/windows-package.sh --check-sources   fetches and patches Qt Multimedia's
#            sources only and checks that every #include of its Windows plugin names a
#            header in the case the header has (what CI runs; no Qt build)
# Environment: TAVRIN_QT_MINGW   where Qt for MinGW is built and kept
#                                (default ${XDG_CACHE_HOME:-$HOME/.cache}/orlune-tavrin/qt6-mingw)
#              TAVRIN_WINPKG_JOBS  parallel jobs (default 2)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${TAVRIN_WINPKG_JOBS:-2}
build=$top/build-winpkg

qt_version=6.4.2
qtbase_deb=6.4.2+dfsg-10
qtmm_deb=6.4.2-5
qt_prefix=${TAVRIN_QT_MINGW:-${XDG_CACHE_HOME:-$HOME/.cache}/orlune-tavrin/qt6-mingw}
qt_work=$qt_prefix.work # sources and build trees, beside the installed Qt
triple=x86_64-w64-mingw32
mingw_gcc=/usr/lib/gcc/$triple/12-posix

# What the Qt build is; a change here rebuilds Qt. Trimmed to what the program uses
# (Core, Gui, Widgets, Network for the single-instance socket, Test, Multimedia):
# no SQL, D-Bus, printing, OpenGL, Vulkan or TLS. Tablets are off because Debian's
# source drops 3rdparty/wintab; zstd and pkg-config are off because nothing for
# MinGW provides them here, so the bundled zlib, PCRE2, libpng, FreeType, HarfBuzz are used.
qtbase_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_zstd=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_ssl=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
)
# Multimedia without FFmpeg (none for MinGW here): Windows Media Foundation plays the sound.
qtmm_options=(-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
              -DFEATURE_ffmpeg=OFF -DFEATURE_spatialaudio=OFF)
# Raised when a module's patches below change, so that a cached build without them is redone.
qtbase_patches=1
qtmm_patches=6

t_start=$SECONDS
timing=() # "what: seconds", printed at the end
took() { timing+=("$1: $((SECONDS - $2)) s"); }

# --- Packages -------------------------------------------------------------------------
scripts/deps.sh windows-package

# --- Qt for MinGW -----------------------------------------------------------------------
qtbase_src=$qt_work/qt6-base-$qt_version+dfsg
qtmm_src=$qt_work/qt6-multimedia-$qt_version

# Debian's source packages, verified by apt against the archive's signed indexes. The
# machine has no deb-src line, so apt works from a private state folder of its own.
fetch_qt_sources() {
  local want=()
  [[ -d $qtbase_src || ${1:-} == multimedia ]] || want+=("qt6-base=$qtbase_deb")
  [[ -d $qtmm_src ]] || want+=("qt6-multimedia=$qtmm_deb")
  [[ ${#want[@]} -eq 0 ]] && return
  local apt=$qt_work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=root")
  apt-get -qq "${opts[@]}" update
  (cd "$qt_work" && apt-get -qq "${opts[@]}" source "${want[@]}")
}

# Patches for this build only; each is made so that applying it twice changes nothing.
patch_qt_sources() {
  # Qt 6.4 leaves dynamic OpenGL on with OpenGL off, and the Windows platform plugin then
  # includes its OpenGL context; it must follow OpenGL itself.
  # (sed only where a change is due: a rewritten file is built again.)
  local window=$qtbase_src/src/plugins/platforms/windows/qwindowswindow.cpp
  [[ -f $window ]] && grep -q '^#if QT_CONFIG(dynamicgl)$' "$window" &&
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$window"
  # With TLS off Qt 6.4 still builds its TLS backends (Schannel among them), which then
  # do not compile: no TLS, no backends.
  local plugins=$qtbase_src/src/plugins/CMakeLists.txt
  [[ -f $plugins ]] && grep -q '^    add_subdirectory(tls)$' "$plugins" &&
    sed -i 's/^    add_subdirectory(tls)$/    if(QT_FEATURE_ssl)\n        add_subdirectory(tls)\n    endif()/' "$plugins"
  # The video shaders need Qt Shader Tools, built for neither the host nor MinGW here;
  # the program only plays sound, so the module is built without them.
  local mm=$qtmm_src/src/multimedia/CMakeLists.txt
  grep -q '^find_package(Qt6 COMPONENTS ShaderTools)$' "$mm" &&
    sed -i 's/^find_package(Qt6 COMPONENTS ShaderTools)$/function(qt_internal_add_shaders)\nendfunction()/' "$mm"
  local format=$qtmm_src/src/multimedia/video/qvideoframeformat.cpp
  grep -q '^    Q_INIT_RESOURCE(shaders);$' "$format" &&
    sed -i 's/^    Q_INIT_RESOURCE(shaders);$/    \/\/ built without the video shaders/' "$format"
  # Media Foundation's import libraries are named in lower case by MinGW (libmf.a), and
  # Linux file names are case-sensitive: without this the Windows backend is left out.
  grep -q '^find_library(WMF_[A-Z0-9_]*_LIBRARY [a-z0-9]*[A-Z]' "$qtmm_src/cmake/FindWMF.cmake" &&
    sed -i 's/^\(find_library(WMF_[A-Z0-9_]*_LIBRARY \)\([A-Za-z0-9]*\)/\1\L\2/' \
      "$qtmm_src/cmake/FindWMF.cmake"
  # The camera's image capture saves on a QtConcurrent thread, a module this Qt leaves
  # out; a plain thread does the same (the program never captures images).
  local capture=$qtmm_src/src/plugins/multimedia/windows/mediacapture/qwindowsimagecapture.cpp
  grep -q 'QtConcurrent' "$capture" &&
    sed -i -e 's|^#include <QtConcurrent/qtconcurrentrun.h>$|#include <thread>|' \
      -e 's|(void)QtConcurrent::run(&QWindowsImageCapture::saveImage, this,|std::thread(\&QWindowsImageCapture::saveImage, this,|' \
      -e 's|m_captureId, m_fileName, image, metaData, m_settings);|m_captureId, m_fileName, image, metaData, m_settings).detach();|' \
      "$capture"
  # Headers named in the wrong case (<Mferror.h>, "QUrl.h") are found by Windows, but
  # not on Linux, where MinGW's and Qt's headers are lower case. Qt's own are looked
  # for in Debian's copy of the same version: on a fresh machine the Qt built here has
  # no headers yet when this runs.
  local dirs=(/usr/$triple/include "${host_qt_headers[@]}") file header
  local pattern='#include [<"][A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h[>"]'
  { grep -rlE "$pattern" "$qtmm_src/src" || true; } | while read -r file; do
    grep -oE "$pattern" "$file" | sed 's/^#include .\(.*\).$/\1/' | while read -r header; do
      local exact="" lower=""
      for d in "${dirs[@]}"; do
        [[ -e $d/$header ]] && exact=1
        [[ -e $d/${header,,} ]] && lower=1
      done
      if [[ -z $exact && -n $lower ]]; then
        sed -i "s/\([<\"]\)$header\([>\"]\)/\1${header,,}\2/" "$file"
      fi
    done
  done
  return 0
}

# Every #include of the Windows multimedia plugin that names a header which exists only
# in another case, by its file name among every header the build can reach (MinGW's,
# Qt's, the module's own): a check of its own, so that it also catches what the
# patches above look for in too few places. Headers that exist in no case at all are
# made by the build and are not this check's business.
check_include_case() {
  local -A exact=() folded=()
  local name file header bad=0
  while read -r name; do
    exact[$name]=1
    folded[${name,,}]=1
  done < <(find /usr/$triple/include /usr/include/x86_64-linux-gnu/qt6 "$qtmm_src/src" \
             -type f -printf '%f\n' | sort -u)
  while read -r file; do
    while read -r header; do
      name=${header##*/}
      if [[ -z ${exact[$name]:-} && -n ${folded[${name,,}]:-} ]]; then
        echo "wrong case: $file includes $header"
        bad=1
      fi
    done < <(grep -oE '#include [<"][^>"]+[>"]' "$file" | sed 's/^#include .\(.*\).$/\1/')
  done < <(find "$qtmm_src/src/plugins/multimedia/windows" -type f \( -name '*.h' -o -name '*.cpp' \))
  return $bad
}

# A toolchain of its own for Qt: Qt builds C code too (its bundled libraries) and a
# resource compiler, which the project's toolchain did not name.
write_qt_toolchain() {
  cat >"$qt_work/mingw-qt.cmake.new" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple "$qt_prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
  # Left untouched when unchanged: a newer toolchain file makes CMake configure again.
  if cmp -s "$qt_work/mingw-qt.cmake.new" "$qt_work/mingw-qt.cmake"; then
    rm "$qt_work/mingw-qt.cmake.new"
  else
    mv "$qt_work/mingw-qt.cmake.new" "$qt_work/mingw-qt.cmake"
  fi
}

# Builds and installs one Qt module unless its stamp (what it was built from and how)
# says the cache holds it. A build tree left by an interrupted run with the same
# options is resumed rather than started over. Host tools (moc, rcc, uic, syncqt) come
# from Debian's qt6-base-dev-tools.
qt_module() {
  local name=$1 src=$2 stamp_text=$3
  shift 3
  local bld=$qt_work/build-$name stamp=$qt_prefix/stamps/$name t=$SECONDS
  if [[ -f $stamp && "$(cat "$stamp")" == "$stamp_text" ]]; then
    echo "Qt $name for MinGW: in the cache ($qt_prefix)"
    return
  fi
  echo "Qt $name for MinGW: building into $qt_prefix"
  [[ -f $bld/orlune-options && "$(cat "$bld/orlune-options")" == "$stamp_text" ]] || rm -rf "$bld"
  mkdir -p "$bld"
  printf '%s\n' "$stamp_text" >"$bld/orlune-options"
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt_work/mingw-qt.cmake" \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@"
  cmake --build "$bld" -j "$jobs"
  cmake --install "$bld" >/dev/null
  mkdir -p "$qt_prefix/stamps"
  printf '%s\n' "$stamp_text" >"$stamp"
  took "Qt $name build" "$t"
}

host_qt_headers=(/usr/include/x86_64-linux-gnu/qt6/Qt*)
mkdir -p "$qt_work"
if [[ ${1:-} == --check-sources ]]; then
  fetch_qt_sources multimedia
  patch_qt_sources
  check_include_case || { echo "FAILED: headers named in the wrong case (above)"; exit 1; }
  echo "Qt Multimedia's Windows plugin names every header in its own case"
  exit 0
fi
fetch_qt_sources
patch_qt_sources
check_include_case || { echo "FAILED: headers named in the wrong case (above)"; exit 1; }
write_qt_toolchain
base_stamp="Qt $qt_version from qt6-base $qtbase_deb, patches $qtbase_patches: ${qtbase_options[*]}"
qt_module base "$qtbase_src" "$base_stamp" "${qtbase_options[@]}"
# Multimedia is built again whenever the base was.
qt_module multimedia "$qtmm_src" \
  "$base_stamp; qt6-multimedia $qtmm_deb, patches $qtmm_patches: ${qtmm_options[*]}" \
  -DCMAKE_PREFIX_PATH="$qt_prefix" "${qtmm_options[@]}"
# --- The program for Windows --------------------------------------------------------------
t=$SECONDS
scripts/mingw-libs.sh >/dev/null
# The project's toolchain searches packages under its find roots only: Qt's prefix joins them.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$qt_prefix" -DCMAKE_FIND_ROOT_PATH="$qt_prefix" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
gui_tests=(gui_tests load_controller_tests song_list_model_tests export_dialog_tests about_tests
           info_dialog_tests playback_tests tray_tests folder_picker_tests)
# Only what ships and the window tests: the icon PNGs of the Linux install are rendered
# by running a build tool, which a cross build cannot do.
cmake --build "$build" -j "$jobs" --target tavrin tavrin-cli
# A test that does not build fails below (ctest: Not Run), after the package and the
# window run: neither depends on it.
tests_ok=1
cmake --build "$build" -j "$jobs" --target "${gui_tests[@]}" -- -k 0 || tests_ok=0
took "Project build" "$t"

# --- The zip --------------------------------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=OrluneTavrin-$version-windows-x64
stage=$build/package/$name
zip_file=$build/$name.zip
rm -rf "$stage" "$zip_file"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/multimedia" "$stage/lib/fonts"
cp "$build/app/tavrin.exe" "$build/cli/tavrin-cli.exe" "$stage/"
# Plugins are loaded by name at run time, so no import names them: the window's
# platform, the native look, and the sound backend for Play.
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt_prefix/plugins/styles/"*.dll "$stage/styles/"
cp "$qt_prefix/plugins/multimedia/"*.dll "$stage/multimedia/"
# Only for QT_QPA_PLATFORM=offscreen, which has no system fonts to use.
cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$stage/lib/fonts/"
# Qt's prefix is the program's folder (lib/fonts is found there); plugins beside the
# program are found without it.
printf '[Paths]\nPrefix=.\n' >"$stage/qt.conf"

# Every DLL the executables and plugins import, and what those import in turn, from
# Qt's and MinGW's folders; what none of them holds must be part of Windows.
dll_dirs=("$qt_prefix/bin" "$mingw_gcc" "/usr/$triple/lib")
imports() { "$triple-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
system_dlls=()
queue=("$stage"/*.exe "$stage"/*/*.dll)
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    [[ -e $stage/$dll ]] && continue
    found=""
    for dir in "${dll_dirs[@]}"; do
      [[ -f $dir/$dll ]] && { found=$dir/$dll; break; }
    done
    if [[ -n $found ]]; then
      cp "$found" "$stage/"
      queue+=("$stage/$dll")
    else
      system_dlls+=("${dll,,}")
    fi
  done < <(imports "$file")
done
mapfile -t system_dlls < <(printf '%s\n' "${system_dlls[@]}" | sort -u)

cat >"$stage/README.txt" <<TXT
Orlune Tavrin $version for Windows (64-bit)

Nothing to install: unpack this folder anywhere and run tavrin.exe. Keep the
files together; the program finds its DLLs and the platforms, styles and
multimedia folders beside it.

Connect your iPod and choose File > "Locate iPod...". An iPod folder copied to
your disk opens with File > "Open iPod Folder...".

tavrin-cli.exe does the same from a command prompt:
    tavrin-cli info [--json] FILE...
    tavrin-cli list [--json] [--root E:]
    tavrin-cli export DEST [--organize] [--root E:]
TXT
sed -i 's/$/\r/' "$stage/README.txt" # Notepad's line ends

# --- Wine -----------------------------------------------------------------------------
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
missing=()
for dll in "${system_dlls[@]}"; do
  # API sets (api-ms-win-*) are names the Windows loader maps; no file carries them.
  [[ $dll == api-ms-win-* || -f $WINEPREFIX/drive_c/windows/system32/$dll ]] || missing+=("$dll")
done
echo "Shipped: $(cd "$stage" && find . -name '*.dll' -printf '%P ' | sort)"
echo "From Windows: ${system_dlls[*]}"
((${#missing[@]} == 0)) || { echo "Imported, but neither shipped nor in Windows: ${missing[*]}" >&2; exit 1; }

(cd "$build/package" && zip -qr "$zip_file" "$name")
echo "Package: $zip_file ($(du -k "$zip_file" | cut -f1) KiB)"

# Started from Explorer, a console program opens a console beside its window: the
# window must be a GUI program, the command line a console one.
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem.*(\(.*\))$/\1/p'; }
[[ $(subsystem "$build/app/tavrin.exe") == "Windows GUI" ]] ||
  { echo "tavrin.exe is not a Windows GUI program" >&2; exit 1; }
[[ $(subsystem "$build/cli/tavrin-cli.exe") == "Windows CUI" ]] ||
  { echo "tavrin-cli.exe is not a console program" >&2; exit 1; }
# Explorer and the taskbar show each program's icon and version information.
/usr/bin/python3 packaging/windows_resources_test.py "$build/app/tavrin.exe" data/orlune-tavrin.ico \
  "$version" "Orlune Tavrin"
/usr/bin/python3 packaging/windows_resources_test.py "$build/cli/tavrin-cli.exe" \
  data/orlune-tavrin.ico "$version" "Orlune Tavrin command line"

# --- The window tests under Wine ------------------------------------------------------
t=$SECONDS
# The tests run from the build folder with Qt's own DLLs and plugins; Wine's PATH finds them.
export WINEPATH="$(winpath "$qt_prefix/bin");$(winpath "$mingw_gcc");$(winpath "/usr/$triple/lib")"
export WINEQT_QPA_FONTDIR=$(winpath "$stage/lib/fonts")
ctest --test-dir "$build" -L gui -j "$jobs" --output-on-failure --timeout 300 || tests_ok=0
wineserver -w
took "Window tests under Wine" "$t"
unset WINEPATH WINEQT_QPA_FONTDIR

# --- The packaged window under Wine and Xvfb ------------------------------------------
t=$SECONDS
shots=$build/screenshots
work=$build/window-run
rm -rf "$work" && mkdir -p "$shots" "$work"
# "43 songs in ...: 39 listed, ...": the list leaves out the untitled song and
# those without ID3 titles.
expected=$(/usr/bin/python3 tests/make_ipod.py demo "$work/ipod" |
  sed -n 's/^[0-9]* songs in .*: \([0-9]*\) listed.*/\1/p')
# Wine's drive E: is the iPod; a drive Windows reports as removable ("floppy" in
# Wine's words) is what the search looks at.
ln -sfn "$work/ipod" "$WINEPREFIX/dosdevices/e:"
wine reg add 'HKLM\Software\Wine\Drives' /v e: /d floppy /f >/dev/null
wineserver -k || true # the drive types are read when the server starts
wineserver -w

pids=()
end_window_run() {
  wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap end_window_run EXIT
source tests/xvfb.sh # start_xvfb, find_window, wait_gone
start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
fail_run() { echo "Window run FAILED: $*" >&2; import -window root "$shots/failed.png" || true; exit 1; }

(cd "$stage" && exec wine ./tavrin.exe) >"$work/tavrin.log" 2>&1 &
pids+=($!)
main=$(find_window '^Orlune Tavrin v' 60) || fail_run "no main window"
sleep 1
# File > Locate iPod..., the first item of the menu.
xdotool windowfocus --sync "$main" key alt+f
sleep 0.5
xdotool key Return
found=$(find_window '^iPod Found$' 30) || fail_run "no 'iPod Found' question"
sleep 0.5
import -window root "$shots/windows-ipod-found.png"
xdotool windowfocus --sync "$found" key Return # Yes, the default
find_window '^Loading iPod$' 30 >/dev/null || fail_run "no progress window"
wait_gone '^Loading iPod$' || fail_run "the progress window stayed"
sleep 1
caption=$(xdotool getwindowname "$main")
import -window root "$shots/windows-loaded.png"
[[ $caption == "iPod E: - Orlune Tavrin v$version" ]] || fail_run "the caption is '$caption'"
for bad in '^No iPod found$' '^iPod Not Loaded$' '^No Music$'; do
  ! xdotool search --name "$bad" >/dev/null || fail_run "a '$bad' message"
done
# What the window lists, the command line lists too: the same drive, the same songs.
songs=$(cd "$stage" && wine ./tavrin-cli.exe list --root e: | tr -d '\r' | grep -c .)
((songs == expected)) || fail_run "tavrin-cli.exe lists $songs songs, not $expected"
xdotool windowfocus --sync "$main" key F4 # File > Exit
wait_gone '^Orlune Tavrin v' || fail_run "File > Exit left the window open"
took "Window run under Wine" "$t"
echo "Window run: Locate iPod loaded drive E: ('$caption'); tavrin-cli.exe lists $songs songs"
echo "Screenshots: $shots/windows-ipod-found.png $shots/windows-loaded.png"

echo "Timing:"
printf '  %s\n' "${timing[@]}" "Total: $((SECONDS - t_start)) s"
((tests_ok)) || { echo "Some window tests failed under Wine (see above)" >&2; exit 1; }
