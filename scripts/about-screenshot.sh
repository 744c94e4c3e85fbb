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

# shellcheck source=scripts/xdisplay.sh
source scripts/xdisplay.sh
start_virtual_display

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
