#!/usr/bin/env bash
# Pictures of the viewer's filter bar, status bar and live follow, taken in a
# virtual X display:
#   <dir>/viewer-filter.png       the filter bar narrowing a sample month
#   <dir>/viewer-follow-1.png     a small log as opened
#   <dir>/viewer-follow-2.png     the same log after another program appended to it
# Usage: scripts/screenshot-viewer.sh [DIR]   (default: build)
# The pictures are for looking at, not for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xdisplay.sh
source scripts/xdisplay.sh
prepare_viewer_pictures "${1:-}" Xvfb xdotool import sqlite3
sample=$work/sample_202502.zeqlog
"$build/bin/zeq-make-sample-log" "$sample" --events 20000 --month 202502 >/dev/null

start_virtual_display

# Starts the viewer on $1 and sets $window.
start_viewer() {
  QT_QPA_PLATFORM=xcb "$viewer" "$1" &
  viewer_pid=$!
  window=$(wait_window "ZEQ Event Log Viewer")
  xdotool windowmove "$window" 0 0 windowsize "$window" 1000 600
  sleep 2  # the file is read once the window shows
  # Keys go to the focused window (there is no window manager to give it).
  xdotool windowfocus --sync "$window" 2>/dev/null || true
}

# 1. The filter bar: events whose title or detail holds "fail".
start_viewer "$sample"
xdotool key ctrl+f; sleep 0.3
xdotool type --delay 40 "fail"; sleep 0.5
xdotool key Return; sleep 0.5   # first match, expanded
xdotool key Return; sleep 0.5   # the next one
import -window root "$out/viewer-filter.png"
stop_viewer

# 2. Live follow: a small log, then a new session appended by another program.
small=$work/small_202502.zeqlog
sqlite3 "$small" "create table Logs (Id int Primary key, Title VARCHAR[255] NOT NULL, SessionGuid VARCHAR[50] NOT NULL, Detail text, EventTime varchar[50], EventType int);
  insert into Logs (Title, SessionGuid, Detail, EventTime, EventType) values
  ('Application Start', 'A', 'Version 1.0.1.0', '03/02/2025 09:00:00', 0),
  ('Low disk', 'A', 'disk 90% full', '03/02/2025 09:10:00', 1),
  ('Application Finish', 'A', '', '03/02/2025 09:30:00', 0);"
start_viewer "$small"
xdotool key Down Right Down Right Down Down; sleep 0.5   # into session A
import -window root "$out/viewer-follow-1.png"
sqlite3 "$small" "insert into Logs (Title, SessionGuid, Detail, EventTime, EventType) values
  ('Application Start', 'B', 'Version 1.0.1.0', '04/02/2025 08:00:00', 0),
  ('Save failed', 'B', 'disk full', '04/02/2025 08:05:00', 2);"
sleep 2
import -window root "$out/viewer-follow-2.png"
stop_viewer
echo "saved $out/viewer-filter.png $out/viewer-follow-1.png $out/viewer-follow-2.png"
