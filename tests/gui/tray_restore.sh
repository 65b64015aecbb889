#!/usr/bin/env bash
# Restoring from the tray under a real window manager (openbox) with trayer as
# the notification area, many times over, from a normal and from a maximized
# window, by a double click on the icon and by Show Tavrin on its menu: every
# restore must end with the window mapped, in the normal state and active.
# Usage: tray_restore.sh TAVRIN [ROUNDS]
set -euo pipefail
tavrin=$(readlink -f "$1")
rounds=${2:-24}
here=$(dirname "$(readlink -f "$0")")

source "$here/../xvfb.sh"
begin_window_test tray-restore Xvfb xdotool trayer openbox xprop xwininfo wmctrl

start_xvfb || fail "Xvfb did not start"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_until 20 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fail "openbox did not start"
wait_until 20 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start"
start_tray || fail "trayer did not start"

"$tavrin" >"$work/tavrin.log" 2>&1 &
pids+=($!)
main=$(find_shown_window '^Orlune Tavrin v1\.0$') || fail "no main window"

viewable() { xwininfo -id "$main" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable; }
normal_state() { xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }
active() { [[ $(xdotool getactivewindow 2>/dev/null) == "$main" ]]; }
restored() { viewable && normal_state && active; }
maximized() { xprop -id "$main" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED_HORZ; }

for round in $(seq "$rounds"); do
  if ((round % 2 == 0)); then
    wmctrl -i -r "$main" -b add,maximized_vert,maximized_horz
    wait_until 10 maximized || fail "round $round: the window did not maximize"
  fi
  focus_key "$main" ctrl+m || fail "round $round: the window never took the focus"
  wait_until 10 hidden || fail "round $round: Minimize to Tray left the window shown"
  wait_until 10 tray_icon_shown || fail "round $round: the icon was never mapped in the tray"
  if ((round % 4 < 2)); then
    click_tray_icon --repeat 2 --delay 80 1
  else
    for _ in 1 2 3; do
      click_tray_icon 3
      wait_until 3 tray_menu >/dev/null && break
    done
    tray_menu >/dev/null || fail "round $round: no menu on a right click on the icon"
    xdotool key Down Return  # Show Tavrin is the first item
  fi
  wait_until 20 restored || fail "round $round: not restored: $(xwininfo -id "$main" | grep 'Map State'),\
 $(xprop -id "$main" WM_STATE | grep 'window state'), active $(xdotool getactivewindow)"
done
echo "tray: $rounds restores under openbox, each mapped, normal and active"
