#!/usr/bin/env bash
# The real tray icon: tavrin under Xvfb with trayer as the notification area.
# Minimize to Tray hides the window behind an icon, a double click on the icon
# brings it back, and Exit Tavrin on the icon's menu ends the program.
# Usage: tray_window.sh TAVRIN
set -euo pipefail
tavrin=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")

source "$here/../xvfb.sh"
begin_window_test tray Xvfb xdotool trayer

start_xvfb || fail "Xvfb did not start"
start_tray || fail "trayer did not start"

"$tavrin" >"$work/tavrin.log" 2>&1 &
tavrin_pid=$!
pids+=("$tavrin_pid")
main=$(find_window '^Orlune Tavrin v1\.0$') || fail "no main window"

shown() { xdotool search --onlyvisible --name '^Orlune Tavrin v1\.0$' >/dev/null 2>&1; }
wait_for() {
  for _ in $(seq 50); do "$@" >/dev/null && return 0; sleep 0.1; done
  return 1
}
has_icon() { [[ -n $(tray_icon) ]]; }
no_icon() { [[ -z $(tray_icon) ]]; }
hidden() { ! shown; }

wait_for shown || fail "the main window is not shown"
no_icon || fail "an icon before Minimize to Tray"
focus_key "$main" ctrl+m || fail "the window never took the focus"
wait_for hidden || fail "Minimize to Tray left the window shown"
wait_for has_icon || fail "no icon in the tray"

wait_for tray_icon_shown || fail "the icon was never mapped in the tray"
click_tray_icon --repeat 2 --delay 100 1
wait_for shown || fail "a double click on the icon did not bring the window back"
wait_for no_icon || fail "the icon stayed after the window came back"

focus_key "$main" ctrl+m || fail "the window never took the focus"
wait_for hidden || fail "the second Minimize to Tray left the window shown"
wait_for has_icon || fail "no icon the second time"
wait_for tray_icon_shown || fail "the icon was never mapped in the tray the second time"
for _ in 1 2 3; do
  click_tray_icon 3
  wait_for tray_menu && break
done
tray_menu >/dev/null || fail "no menu on a right click on the icon"
# Show Tavrin, the separator, Exit Tavrin.
xdotool key Down Down Return
wait_until 5 process_ended "$tavrin_pid" || fail "Exit Tavrin did not end the program"
wait "$tavrin_pid" || fail "the program ended with status $?"
no_icon || fail "the icon outlived the program"
echo "tray: hidden, restored by a double click, ended from the menu"
