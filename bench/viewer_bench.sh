#!/usr/bin/env bash
# Opening a log in the real viewer window (offscreen) until its tree is
# painted, side by side in one hyperfine run with the sqlite3 shell running
# the reader's query on the same file and with `zeqlog sessions`; then
# expanding the whole tree of the largest file and scrolling it to the end,
# and filtering it key by key.
# A month of one-event sessions of the largest size (the shape of the
# viewer's own log, made by bench/one_event_sessions.sql) is timed too.
# Wall time on a shared machine is noisy: CPU time (user + system) is shown too.
# Usage: bench/viewer_bench.sh [BUILD_DIR] [SIZES...]   (default sizes: 100000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)

# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
bench_need zeqlog zeq-make-sample-log zeq-viewer-bench
bench_need_sqlite3
export QT_QPA_PLATFORM=offscreen

files=()
for n in "${sizes[@]}"; do
  file="$data/bench_$n.zeqlog"
  [ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
  files+=("$file")
done
# The shape of the viewer's own log: as many sessions as events.
one="$data/oneevent_${sizes[-1]}.zeqlog"
[ -f "$one" ] || sqlite3 "$one" -cmd ".parameter set :n ${sizes[-1]}" < bench/one_event_sessions.sql
files+=("$one")

printf '%-24s %9s %9s %9s %7s %10s %10s %10s %7s\n' file sqlite3_s zeqlog_s viewer_s ratio sqlite_cpu zeqlog_cpu viewer_cpu ratio
for file in "${files[@]}"; do
  n=$(basename "$file" .zeqlog)
  json="$data/viewer_hyperfine_$n.json"
  hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
    -n sqlite3 "sqlite3 '$file' 'select * from logs order by EventTime desc' > /dev/null" \
    -n zeqlog "$bin/zeqlog sessions '$file' > /dev/null" \
    -n viewer "$bin/zeq-viewer-bench open '$file' 2> /dev/null" >/dev/null
  python3 - "$n" "$json" <<'PY'
import json, sys
n = sys.argv[1]
r = {x["command"]: x for x in json.load(open(sys.argv[2]))["results"]}
s, z, v = r["sqlite3"], r["zeqlog"], r["viewer"]
cpu = lambda x: x["user"] + x["system"]
# Ratios: the viewer against the sqlite3 shell.
print(f"{n:<24} {s['mean']:9.3f} {z['mean']:9.3f} {v['mean']:9.3f} {v['mean']/s['mean']:7.2f} "
      f"{cpu(s):10.3f} {cpu(z):10.3f} {cpu(v):10.3f} {cpu(v)/cpu(s):7.2f}")
PY
done

largest="$data/bench_${sizes[-1]}.zeqlog"
echo
echo "Scrolling the fully expanded tree of $largest:"
"$bin/zeq-viewer-bench" scroll "$largest" 2>/dev/null

echo
echo "Filtering $largest in the window, key by key:"
"$bin/zeq-viewer-bench" filter "$largest" 2>/dev/null
