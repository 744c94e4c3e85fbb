#!/usr/bin/env bash
# Figures of zeqlog for scripts and fleets:
#  1. `zeqlog export` (JSON lines and CSV) on a generated month of N events
#     (default 1,000,000) beside `sqlite3 -json` / `sqlite3 -csv` dumping the
#     same table: wall time (hyperfine), events per second, and peak memory
#     (/usr/bin/time -v, maximum resident set size).
#  2. `zeqlog follow` latency from an append to the printed line
#     (bench/follow_latency.py), at the default and a short poll interval.
# Usage: bench/zeqlog_bench.sh [BUILD_DIR] [EVENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000000}
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
bench_need zeqlog zeq-make-sample-log

file="$data/export_$n.zeqlog"
[ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
json="$data/hyperfine_export_$n.json"
hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
  -n "zeqlog export jsonl" "$bin/zeqlog export '$file' > /dev/null" \
  -n "sqlite3 -json" "sqlite3 -json '$file' 'select * from Logs' > /dev/null" \
  -n "zeqlog export csv" "$bin/zeqlog export --format csv '$file' > /dev/null" \
  -n "sqlite3 -csv" "sqlite3 -csv -header '$file' 'select * from Logs' > /dev/null" >/dev/null

declare -A mem
mem["zeqlog export jsonl"]=$(peak "$bin/zeqlog" export "$file")
mem["sqlite3 -json"]=$(peak sqlite3 -json "$file" 'select * from Logs')
mem["zeqlog export csv"]=$(peak "$bin/zeqlog" export --format csv "$file")
mem["sqlite3 -csv"]=$(peak sqlite3 -csv -header "$file" 'select * from Logs')

echo "export of $n events ($(($(stat -c %s "$file") / 1000000)) MB file)"
printf '%-22s %10s %10s %14s %10s\n' command mean_s stddev_s events/s peak_MB
python3 - "$json" "$n" <<'PY' | while IFS='|' read -r name line; do echo "$line ${mem[$name]}"; done
import json, sys
n = int(sys.argv[2])
for r in json.load(open(sys.argv[1]))["results"]:
    line = f"{r['command']:<22} {r['mean']:10.3f} {r['stddev']:10.3f} {n / r['mean']:14,.0f}"
    print(f"{r['command']}|{line:<58}")
PY

echo
echo "follow: latency from an append to the printed line"
for interval in 0.25 0.05; do
  python3 bench/follow_latency.py "$bin/zeqlog" "$interval"
done
