#!/usr/bin/env bash
# A year of logs in the real viewer window (offscreen): opening until the tree
# is painted, side by side in one hyperfine run with the sqlite3 shell running
# the reader's query on the same files one after the other, and the window's
# peak memory (/usr/bin/time) against the files' total size. Three shapes: a
# month of EVENTS events, a month of EVENTS one-event sessions (made by
# bench/one_event_sessions.sql) and a folder of twelve such monthly files.
# Usage: bench/year_bench.sh [BUILD_DIR] [EVENTS]   (default EVENTS: 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
events=${2:-1000000}

# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
bench_need zeq-make-sample-log zeq-viewer-bench
bench_need_sqlite3
export QT_QPA_PLATFORM=offscreen

month="$data/bench_$events.zeqlog"
[ -f "$month" ] || "$bin/zeq-make-sample-log" "$month" --events "$events" --seed 7
one="$data/oneevent_$events.zeqlog"
[ -f "$one" ] || sqlite3 "$one" -cmd ".parameter set :n $events" < bench/one_event_sessions.sql
# Named as a program's monthly files, so that the folder reads as twelve months.
year="$data/year_$events"
mkdir -p "$year"
for m in $(seq 1 12); do
  file=$(printf '%s/Bench_2025%02d.zeqlog' "$year" "$m")
  [ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$events" --seed "$m" --month "$(printf '2025%02d' "$m")"
done

printf '%-22s %8s %9s %9s %6s %10s %10s %6s %8s %8s\n' what files_MB sqlite3_s viewer_s ratio sqlite_cpu viewer_cpu ratio peak_MB mem/file
for target in "$month" "$one" "$year"; do
  name=$(basename "$target" .zeqlog)
  if [ -d "$target" ]; then
    mapfile -t files < <(ls "$target"/*.zeqlog)
  else
    files=("$target")
  fi
  shell=""
  for file in "${files[@]}"; do
    shell+="sqlite3 '$file' 'select * from logs order by EventTime desc' > /dev/null; "
  done
  size=$(cat "${files[@]}" | wc -c)
  json="$data/year_hyperfine_$name.json"
  hyperfine --style none --warmup 1 --runs 3 --export-json "$json" \
    -n sqlite3 "$shell" \
    -n viewer "$bin/zeq-viewer-bench open '$target' 2> /dev/null" >/dev/null
  peak_kb=$(/usr/bin/time -f '%M' "$bin/zeq-viewer-bench" open "$target" 2>&1 >/dev/null | tail -1)
  python3 - "$name" "$size" "$json" "$peak_kb" <<'PY'
import json, sys
name, size, peak = sys.argv[1], int(sys.argv[2]), int(sys.argv[4])
r = {x["command"]: x for x in json.load(open(sys.argv[3]))["results"]}
s, v = r["sqlite3"], r["viewer"]
sc, vc = s["user"] + s["system"], v["user"] + v["system"]
print(f"{name:<22} {size/1e6:8.1f} {s['mean']:9.3f} {v['mean']:9.3f} {v['mean']/s['mean']:6.2f} "
      f"{sc:10.3f} {vc:10.3f} {vc/sc:6.2f} {peak/1024:8.1f} {peak*1024/size:8.2f}")
PY
done
