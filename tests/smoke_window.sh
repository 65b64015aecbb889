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
tavrin_pid=$!
pids+=("$tavrin_pid")
main=$(find_shown_window '^Orlune Tavrin v1\.0$') || fail "no main window"
import -window "$main" "$out/window-start.png"

# File > Open iPod Folder..., then type the folder into the picker.
focus_key "$main" ctrl+shift+o || fail "the window never took the focus"
picker=$(find_shown_window 'Open iPod Folder') || fail "no folder picker"
focus_window "$picker" || fail "the folder picker never took the focus"
xdotool type --delay 5 "$work/My iPod"
xdotool key Return

progress=$(find_shown_window '^Loading iPod$') || fail "no progress window"
import -window "$progress" "$out/progress-window.png"

wait_gone '^Loading iPod$' || fail "the progress window stayed"
title=$(xdotool getwindowname "$main")
[[ $title == "iPod $work/My iPod - Orlune Tavrin v1.0" ]] || fail "the window caption is '$title'"
import -window "$main" "$out/window-loaded.png"

# A row, then the song menu's "Copy Selected Song from iPod". The menu is the
# program's only window on screen besides the main window; keys typed before
# it is there would go to the list. A busy machine may miss a click, so the
# steps are tried a few times.
menu_shown() {
  local shown
  shown=$(xdotool search --onlyvisible --classname '^tavrin$' 2>/dev/null) || return 1
  grep -qvx "$main" <<<"$shown"
}
eval "$(xdotool getwindowgeometry --shell "$main")"
dialog=""
for _ in 1 2 3; do
  # Well below the filter box and the headers, on a row.
  xdotool mousemove $((X + 80)) $((Y + 120)) click 1 click 3
  if wait_until 5 menu_shown; then
    xdotool key Down Down Return
    dialog=$(find_shown_window '^Export Songs$' 5) && break
  fi
  xdotool key Escape
done
[[ -n $dialog ]] || fail "no export dialog"
import -window "$dialog" "$out/export-dialog.png"
xdotool key Escape
wait_gone '^Export Songs$' || fail "Esc did not close the export dialog"
# F4 is Exit.
focus_key "$main" F4 || fail "the window never took the focus"
wait_until 10 process_ended "$tavrin_pid" || fail "F4 did not end the program"
wait "$tavrin_pid" || fail "the program ended with status $?"
echo "Screenshots in $out: window-start.png progress-window.png window-loaded.png export-dialog.png"
echo "1 passed, 0 failed"
