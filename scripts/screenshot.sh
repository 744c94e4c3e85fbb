#!/usr/bin/env bash
# Runs the viewer in a virtual X display on a sample log, expands the first
# session of the first day, clicks its second event and saves a picture.
# Usage: scripts/screenshot.sh [OUTPUT.png]   (default: build/screenshot.png)
# The picture is for looking at, not for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEQ_BUILD_DIR:-build}
out=${1:-$build/screenshot.png}
viewer=$build/bin/zeq-event-log-viewer
sample=$build/sample.zeqlog
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done
[ -x "$viewer" ] || { echo "build first: $viewer is missing" >&2; exit 1; }
[ -f "$sample" ] || "$build/bin/zeq-make-sample-log" "$sample" --events 20000

# Everything the program writes stays in the build folder, as for the benchmarks.
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh

# shellcheck source=scripts/xdisplay.sh
source scripts/xdisplay.sh
start_virtual_display

QT_QPA_PLATFORM=xcb "$viewer" "$sample" &
viewer_pid=$!
window=$(wait_window "ZEQ Event Log Viewer")
xdotool windowmove "$window" 0 0
sleep 1.5  # the file is read once the window shows

# Window coordinates: a menu bar, the timeline and the tree's header above rows of 14
# pixels (the default font at 96 dots per inch).
row=${ZEQ_SCREENSHOT_ROW:-14}
top=${ZEQ_SCREENSHOT_TOP:-103}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
click 60 $((top + row / 2))              # first day
xdotool key Right; sleep 0.3             # expand it
click 60 $((top + row + row / 2))        # its first session
xdotool key Right; sleep 0.3             # expand the session
last=${ZEQ_SCREENSHOT_LAST_ROW:-3}       # 3: its second event; 1: the session itself
click 120 $((top + last * row + row / 2))
sleep 0.5
import -window root "$out"
echo "saved $out"
