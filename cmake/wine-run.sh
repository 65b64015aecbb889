#!/usr/bin/env bash
# Runs a Windows program of a cross build under Wine, in a Wine prefix of the
# build's own (created once, quietly) unless WINEPREFIX names one.
set -euo pipefail
build=${TAVRIN_WINE_BUILD:?}
export WINEPREFIX=${WINEPREFIX:-$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# Mono and Gecko are never needed and would be offered in a dialog.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  # Tests run side by side; one of them makes the prefix.
  flock "$WINEPREFIX/.lock" bash -c '[[ -f $WINEPREFIX/system.reg ]] || wineboot -i >/dev/null 2>&1'
fi
# One server for the many short runs of a test session.
wineserver -p30 2>/dev/null || true
exec wine "$@"
