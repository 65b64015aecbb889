#!/usr/bin/env bash
# One running tavrin per user, with two real processes under Xvfb (trayer as the
# notification area). A lock and a socket file left by a crashed copy do not
# block the first start; a second start `tavrin FOLDER` ends at once without a
# window, and the first copy comes back from the tray and opens FOLDER.
# Usage: single_instance.sh TAVRIN
set -euo pipefail
tavrin=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")

source "$here/../xvfb.sh"
begin_window_test single Xvfb xdotool trayer lame /usr/bin/python3

/usr/bin/python3 "$here/../make_ipod.py" library "$work/My iPod" 12 --seconds 1

start_xvfb || fail "Xvfb did not start"
start_tray || fail "trayer did not start"

# What a crashed copy leaves: a lock naming a process that is gone, and the
# file of its socket.
sleep 0 & dead=$!
wait "$dead"
printf '%s\ntavrin\n%s\n' "$dead" "$(hostname)" >"$XDG_RUNTIME_DIR/orlune-tavrin.lock"
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
  "$XDG_RUNTIME_DIR/orlune-tavrin.socket"
[[ -S $XDG_RUNTIME_DIR/orlune-tavrin.socket ]] || fail "no stale socket file"

"$tavrin" >"$work/tavrin.log" 2>&1 &
pids+=($!)
main=$(find_window '^Orlune Tavrin v1\.0$' 15) || fail "a stale lock blocked the first start"

shown() { xdotool search --onlyvisible --name 'Orlune Tavrin v1\.0$' >/dev/null 2>&1; }
hidden() { ! shown; }
wait_for() {
  for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  return 1
}
wait_for shown || fail "the main window is not shown"
focus_key "$main" ctrl+m || fail "the window never took the focus"
wait_for hidden || fail "Minimize to Tray left the window shown"

# The second start: gone at once, with no window of its own.
start=$(date +%s%N)
timeout 10 "$tavrin" "$work/My iPod" >"$work/second.log" 2>&1 || fail "the second start failed ($?)"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
echo "second start ended after ${elapsed} ms"

caption="iPod $work/My iPod - Orlune Tavrin v1.0"
loaded() { [[ $(xdotool getwindowname "$main" 2>/dev/null) == "$caption" ]]; }
wait_for shown || fail "the hand-over left the window in the tray"
for _ in $(seq 100); do loaded && break; sleep 0.1; done
loaded || fail "the handed-over folder was not opened: '$(xdotool getwindowname "$main")'"
count=$(xdotool search --onlyvisible --name 'Orlune Tavrin' | wc -l)
[[ $count -eq 1 ]] || fail "$count windows"
echo "1 passed, 0 failed"
