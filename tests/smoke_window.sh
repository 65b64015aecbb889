#!/usr/bin/env bash
# Runs the real tavrin window under Xvfb: opens a generated iPod folder through
# File > Open iPod Folder, and saves screenshots of the progress window, the
# loaded list and the export dialog in OUT_DIR for a person to look at.
# Usage: smoke_window.sh TAVRIN OUT_DIR
set -euo pipefail
tavrin=$(readlink -f "$1")
out=$(mkdir -p "$2" && readlink -f "$2")
here=$(dirname "$(readlink -f "$0")")

source "$here/xvfb.sh"
begin_window_test smoke Xvfb xdotool import lame /usr/bin/python3

/usr/bin/python3 "$here/make_ipod.py" library "$work/My iPod" 1500 --seconds 2

start_xvfb || fail "Xvfb did not start"

"$tavrin" > "$work/tavrin.log" 2>&1 &
pids+=($!)
main=$(find_window '^Orlune Tavrin v1\.0$') || fail "no main window"
import -window "$main" "$out/window-start.png"

# File > Open iPod Folder..., then type the folder into the picker.
focus_key "$main" ctrl+shift+o || fail "the window never took the focus"
find_window 'Open iPod Folder' >/dev/null || fail "no folder picker"
sleep 0.5
xdotool type --delay 5 "$work/My iPod"
xdotool key Return

progress=$(find_window '^Loading iPod$') || fail "no progress window"
sleep 0.3
import -window "$progress" "$out/progress-window.png"

wait_gone '^Loading iPod$' || fail "the progress window stayed"
title=$(xdotool getwindowname "$main")
[[ $title == "iPod $work/My iPod - Orlune Tavrin v1.0" ]] || fail "the window caption is '$title'"
sleep 0.5
import -window "$main" "$out/window-loaded.png"

# A row, then the song menu's "Copy Selected Song from iPod"; menus can be slow
# to open on a busy machine, so the steps are tried a few times.
eval "$(xdotool getwindowgeometry --shell "$main")"
dialog=""
for _ in 1 2 3; do
  xdotool mousemove $((X + 80)) $((Y + 60)) click 1
  sleep 0.3
  xdotool mousemove $((X + 80)) $((Y + 60)) click 3
  sleep 0.7
  xdotool key Down Down Return
  dialog=$(find_window '^Export Songs$' 5) && break
  xdotool key Escape
done
[[ -n $dialog ]] || fail "no export dialog"
sleep 0.5
import -window "$dialog" "$out/export-dialog.png"
xdotool key Escape
sleep 0.3
wait_gone '^Export Songs$' || fail "Esc did not close the export dialog"
focus_key "$main" F4 || fail "the window never took the focus"
sleep 0.5
echo "Screenshots in $out: window-start.png progress-window.png window-loaded.png export-dialog.png"
echo "1 passed, 0 failed"
