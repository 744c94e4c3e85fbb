#!/usr/bin/env bash
# Pictures of the Problems panel, taken in a virtual X display:
#   <dir>/viewer-problems-1.png   a sample month with the panel shown (Ctrl+P)
#   <dir>/viewer-problems-2.png   the tree filtered to the first problem (Return in the table)
# Usage: scripts/screenshot-problems.sh [DIR]   (default: build)
# The pictures are for looking at, not for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEQ_BUILD_DIR:-build}
out=${1:-$build}
viewer=$build/bin/zeq-event-log-viewer
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done
[ -x "$viewer" ] || { echo "build first: $viewer is missing" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
sample=$work/Designer_202502.zeqlog
"$build/bin/zeq-make-sample-log" "$sample" --events 20000 --month 202502 >/dev/null

appdata=$work/appdata
mkdir -p "$appdata/ZEQ/ZEQ Designer"
export ZEQ_COMMON_APPDATA=$appdata XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state

extra_cleanup() { rm -rf "$work"; }
# shellcheck source=scripts/xdisplay.sh
source scripts/xdisplay.sh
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
