#!/usr/bin/env bash
# Pictures of the Problems panel, taken in a virtual X display:
#   <dir>/viewer-problems-1.png   a sample month with the panel shown (Ctrl+P)
#   <dir>/viewer-problems-2.png   the tree filtered to the first problem (Return in the table)
# Usage: scripts/screenshot-problems.sh [DIR]   (default: build)
# The pictures are for looking at, not for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xdisplay.sh
source scripts/xdisplay.sh
prepare_viewer_pictures "${1:-}" Xvfb xdotool import
sample=$work/Designer_202502.zeqlog
"$build/bin/zeq-make-sample-log" "$sample" --events 20000 --month 202502 >/dev/null

start_virtual_display

QT_QPA_PLATFORM=xcb "$viewer" "$sample" &
viewer_pid=$!
window=$(wait_window "ZEQ Event Log Viewer")
xdotool windowmove "$window" 0 0 windowsize "$window" 1100 700
sleep 2  # the file is read once the window shows
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key ctrl+p; sleep 1
import -window root "$out/viewer-problems-1.png"
xdotool key Return; sleep 1
import -window root "$out/viewer-problems-2.png"
stop_viewer
echo "pictures in $out: viewer-problems-1.png viewer-problems-2.png"
