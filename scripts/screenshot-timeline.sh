#!/usr/bin/env bash
# Pictures of the timeline above the tree, taken in a virtual X display, on a
# sample month with a burst of errors on 14 February:
#   <dir>/viewer-timeline-1.png   the month, per day, with the Problems panel (Ctrl+P)
#   <dir>/viewer-timeline-2.png   a drag over 13 and 14 February: the range set, per hour
#   <dir>/viewer-timeline-3.png   the counts of the burst's busiest hour, hovered
# Usage: scripts/screenshot-timeline.sh [DIR]   (default: build)
# The pictures are for looking at, not for the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xdisplay.sh
source scripts/xdisplay.sh
prepare_viewer_pictures "${1:-}" Xvfb xdotool import sqlite3
sample=$work/Designer_202502.zeqlog
"$build/bin/zeq-make-sample-log" "$sample" --events 20000 --month 202502 >/dev/null
# The burst: 300 errors and 12 exceptions between 10:00 and 14:59 on 14
# February, in a session of that day.
sqlite3 "$sample" "
with recursive n(i) as (select 0 union all select i + 1 from n where i < 299)
insert into Logs (Title, SessionGuid, Detail, EventTime, EventType)
select case when i % 3 = 0 then 'Database locked' else 'Save failed' end,
       (select SessionGuid from Logs where EventTime like '14/02/2025%' limit 1),
       'Could not write C:\\Projects\\House' || (i % 17) || '.zeq: error ' || (100 + i % 7),
       printf('14/02/2025 %02d:%02d:%02d', 10 + i * 5 / 300, (i * 60) / 300 % 60, i % 60),
       case when i % 25 = 0 then 3 else 2 end
from n;"

start_virtual_display

width=1000
QT_QPA_PLATFORM=xcb "$viewer" "$sample" &
viewer_pid=$!
window=$(wait_window "ZEQ Event Log Viewer")
xdotool windowmove "$window" 0 0 windowsize "$window" "$width" 620
sleep 2  # the file is read once the window shows
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key ctrl+p; sleep 1
import -window root "$out/viewer-timeline-1.png"

# The strip sits under the menu bar; its bars span the window less 4 pixels
# each side, 28 days of February.
bars_y=55
day_x() { echo $(( 4 + ($1 * 2 + 1) * (width - 8) / 56 )); }
xdotool mousemove "$(day_x 12)" "$bars_y" mousedown 1 mousemove "$(day_x 13)" "$bars_y" sleep 0.2 mouseup 1
sleep 1
import -window root "$out/viewer-timeline-2.png"

# Now 48 hours: 14 February, 12:00 is the 37th; the filter bar's two rows
# have pushed the strip down.
hour_x=$(( 4 + (36 * 2 + 1) * (width - 8) / 96 ))
xdotool mousemove "$hour_x" $((bars_y + 52)); sleep 2
import -window root "$out/viewer-timeline-3.png"
stop_viewer
echo "pictures in $out: viewer-timeline-1.png viewer-timeline-2.png viewer-timeline-3.png"
