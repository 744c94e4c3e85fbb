# A virtual X display for the screenshot scripts. Source it, then call
# start_virtual_display; put the viewer's pid into viewer_pid so that it is
# stopped with the display. A script with more to clean up defines
# extra_cleanup before starting the display.
viewer_pid=
xvfb_pid=

stop_viewer() {
  if [ -n "$viewer_pid" ]; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
    viewer_pid=
  fi
}

virtual_display_cleanup() {
  stop_viewer
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
}

# Xvfb picks a free display and names it once it accepts clients. -noreset:
# otherwise the server resets each time its last client leaves (a probe, an
# xdotool search) and drops a viewer that connects meanwhile.
start_virtual_display() {
  local number_file number=
  number_file=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 1024x640x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap virtual_display_cleanup EXIT
  for _ in $(seq 300); do
    [ "$(wc -l <"$number_file")" -ge 1 ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -n 1 "$number_file")
  rm -f "$number_file"
  [ -n "$number" ] || { echo "the virtual display did not start" >&2; exit 1; }
  export DISPLAY=:$number
}

# Waits for a window whose title matches the pattern and prints its id,
# answering with Return any message box the program shows meanwhile (such as
# the start's product check without a network; titled with the program's name).
wait_window() {
  local id= box=
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --limit 1 --name "$1" 2>/dev/null || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    box=$(xdotool search --onlyvisible --limit 1 --name "^zeq-event-log-viewer\$" 2>/dev/null || true)
    [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
    sleep 0.1
  done
  echo "no window named $1 appeared" >&2
  return 1
}

# For a script that pictures the viewer: checks the tools it names, and sets
# build, out (the folder given or the build folder), viewer and work, a
# temporary folder removed at the end that holds the viewer's shared folder,
# settings and state.
#   prepare_viewer_pictures "${1:-}" TOOL...
prepare_viewer_pictures() {
  build=${ZEQ_BUILD_DIR:-build}
  out=${1:-$build}
  shift
  viewer=$build/bin/zeq-event-log-viewer
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
  done
  [ -x "$viewer" ] || { echo "build first: $viewer is missing" >&2; exit 1; }
  mkdir -p "$out"
  work=$(mktemp -d)
  mkdir -p "$work/appdata/ZEQ/ZEQ Designer"
  export ZEQ_COMMON_APPDATA=$work/appdata XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
  extra_cleanup() { rm -rf "$work"; }
}
