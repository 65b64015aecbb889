# Sourced by the window tests: starts Xvfb on a free display and exports
# DISPLAY for what follows. Needs $work (a scratch folder) and the pids array.
start_xvfb() {
  exec 3<> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Waits until no window has the given name.
wait_gone() {
  for _ in $(seq 300); do
    xdotool search --name "$1" >/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Prints the first window with the given name, waiting up to $2 seconds (default 30).
# A search that meets a window closing under it (BadWindow) is simply tried again.
find_window() {
  search_window "$1" "${2:-30}"
}

# As find_window, but only a window that is mapped: one that can be typed into,
# clicked or photographed. A window is named before the server maps it.
find_shown_window() {
  search_window "$1" "${2:-30}" --onlyvisible
}

search_window() {
  local name=$1 tries=$(( $2 * 10 )) id
  shift 2
  for _ in $(seq "$tries"); do
    id=$(xdotool search "$@" --name "$name" 2>/dev/null | head -n1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_until() {
  local tries=$(( $1 * 10 ))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# True once process $1 has ended; `wait` then gives its status at once.
process_ended() {
  ! kill -0 "$1" 2>/dev/null
}

# Gives window $1 the keyboard focus. --sync waits for the focus to arrive,
# which a busy server may not report: each try is bounded, so that a lost focus
# fails the test with a reason instead of hanging it until the time limit.
focus_window() {
  for _ in 1 2 3; do
    timeout 5 xdotool windowfocus --sync "$1" && return 0
  done
  return 1
}

# Gives window $1 the keyboard focus and types keys $2... into it.
focus_key() {
  local window=$1
  shift
  focus_window "$window" || return 1
  xdotool key "$@"
}

# Begins a window test: fails when one of the tools is missing (a test that skips
# cannot catch anything; scripts/deps.sh test installs them), makes the scratch
# folder $work, and on exit ends what was started ($pids) and removes it.
# fail() then says why and shows the program's log.
begin_window_test() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh test installs it)"; exit 1; }
  done
  work=$(mktemp -d "/tmp/tavrin-$name-XXXXXX")
  pids=()
  trap end_window_test EXIT
  fail() { echo "FAILED: $*"; cat "$work/tavrin.log" 2>/dev/null || true; exit 1; }
}

end_window_test() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}

# Starts trayer as the notification area. Without a session bus Qt embeds its
# icon the XEmbed way, into trayer.
# A busy machine has once seen the panel never come: a second start, with what
# the first one said.
start_tray() {
  unset DBUS_SESSION_BUS_ADDRESS
  local try tray
  for try in 1 2; do
    trayer --edge top --align left --widthtype pixel --width 200 --heighttype pixel --height 32 \
      --expand false --transparent false >"$work/trayer.log" 2>&1 &
    tray=$!
    pids+=("$tray")
    find_window '^panel$' 20 >/dev/null && return 0
    echo "trayer showed no panel (try $try); it said:"
    cat "$work/trayer.log"
    kill "$tray" 2>/dev/null || true
  done
  return 1
}

# The tray icon of the program whose main window is $main: the program's only
# window besides the main window (and Qt's 1x1 leader window) once trayer
# embeds it. Prints its id.
tray_icon() {
  local id WIDTH X Y HEIGHT SCREEN WINDOW
  for id in $(xdotool search --classname '^tavrin$' 2>/dev/null); do
    [[ $id == "$main" ]] && continue
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    [[ ${WIDTH:-1} -gt 1 ]] && { echo "$id"; return 0; }
  done
  return 1
}
# The icon is made before the tray maps it: only a mapped icon takes clicks.
tray_icon_shown() {
  local id
  id=$(tray_icon) || return 1
  xdotool search --onlyvisible --classname '^tavrin$' 2>/dev/null | grep -qx "$id"
}
# Clicks the icon's middle with xdotool's click arguments ("1", "3", "--repeat 2 1").
click_tray_icon() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW
  id=$(tray_icon)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click "$@"
}
# The icon's menu: a shown window of the program that is neither the main
# window nor the icon. Prints its id.
tray_menu() {
  local id skip
  skip=$(tray_icon) || true
  for id in $(xdotool search --onlyvisible --classname '^tavrin$' 2>/dev/null); do
    [[ $id != "$main" && $id != "$skip" ]] && { echo "$id"; return 0; }
  done
  return 1
}
