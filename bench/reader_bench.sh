#!/usr/bin/env bash
# Times `zeqlog sessions` against the sqlite3 shell running the reader's query
# on the same file, side by side in one hyperfine run, on generated months
# (10k, 100k, 1M events in sessions of about a hundred events) and on a month
# of one-event sessions (the shape of the viewer's own log, made by
# bench/one_event_sessions.sql). Reports wall and CPU (user + system) time,
# as the machine may be shared, and the peak memory of zeqlog against the
# file size.
# Usage: bench/reader_bench.sh [BUILD_DIR] [SIZES...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000 1000000)

# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
bench_need zeqlog zeq-make-sample-log
bench_need_sqlite3

files=()
for n in "${sizes[@]}"; do
  file="$data/bench_$n.zeqlog"
  [ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
  files+=("$file")
done
one="$data/oneevent_${sizes[-1]}.zeqlog"
[ -f "$one" ] || sqlite3 "$one" -cmd ".parameter set :n ${sizes[-1]}" < bench/one_event_sessions.sql
files+=("$one")

printf '%-24s %8s %9s %9s %6s %9s %9s %6s %8s %8s\n' file file_MB zeqlog_s sqlite3_s ratio zeqlog_cpu sqlite_cpu ratio peak_MB mem/file
for file in "${files[@]}"; do
  json="$data/hyperfine_$(basename "$file" .zeqlog).json"
  hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
    -n zeqlog "$bin/zeqlog sessions '$file' > /dev/null" \
    -n sqlite3 "sqlite3 '$file' 'select * from logs order by EventTime desc' > /dev/null" >/dev/null
  peak_kb=$(/usr/bin/time -f '%M' "$bin/zeqlog" sessions "$file" 2>&1 >/dev/null | tail -1)
  python3 - "$file" "$(stat -c %s "$file")" "$json" "$peak_kb" <<'PY'
import json, os, sys
name, size, peak = os.path.basename(sys.argv[1]), int(sys.argv[2]), int(sys.argv[4])
r = {x["command"]: x for x in json.load(open(sys.argv[3]))["results"]}
z, s = r["zeqlog"], r["sqlite3"]
zc, sc = z["user"] + z["system"], s["user"] + s["system"]
print(f"{name:<24} {size/1e6:8.1f} {z['mean']:9.3f} {s['mean']:9.3f} {z['mean']/s['mean']:6.2f} "
      f"{zc:9.3f} {sc:9.3f} {zc/sc:6.2f} {peak/1024:8.1f} {peak*1024/size:8.2f}")
PY
done
