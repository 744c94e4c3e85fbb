#!/usr/bin/env bash
# Runs the viewer in a virtual X display, opens Help > About and saves a
# picture of the box.
# Usage: scripts/about-screenshot.sh [OUTPUT.png]   (default: build/about.png)
# The picture is for looking at, not for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEQ_BUILD_DIR:-build}
out=${1:-$build/about.png}
viewer=$build/bin/zeq-event-log-viewer
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done
[ -x "$viewer" ] || { echo "build first: $viewer is missing" >&2; exit 1; }

appdata=$PWD/$build/appdata  # as scripts/run.sh
mkdir -p "$appdata/ZEQ/ZEQ Designer"
export ZEQ_COMMON_APPDATA=$appdata

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
viewer_pid=
cleanup() {
  if [ -n "$viewer_pid" ]; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1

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

QT_QPA_PLATFORM=xcb "$viewer" &
viewer_pid=$!
window=$(wait_window "ZEQ Event Log Viewer$")
sleep 0.5
# File is the first menu of the bar and Help the last: Left wraps round to it.
xdotool mousemove --window "$window" 15 10 click 1
sleep 0.3
xdotool key --delay 100 Left Down Return
about=$(wait_window "^About$")
sleep 0.5
import -window "$about" "$out"
echo "saved $out"
xdotool mousemove --window "$about" 188 185 click 1  # OK
sleep 0.3
