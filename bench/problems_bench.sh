#!/usr/bin/env bash
# `zeqlog problems` on a generated month of N events (default 1,000,000)
# beside the sqlite3 shell grouping the same file's errors and exceptions by
# title alone (what a GROUP BY can tell without signatures, sessions across
# files or versions): wall and CPU time (hyperfine) and peak memory
# (/usr/bin/time -v).
# Usage: bench/problems_bench.sh [BUILD_DIR] [EVENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000000}
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
mkdir -p "$data/problems_$n"
bench_need zeqlog zeq-make-sample-log

file="$data/problems_$n/Designer_202503.zeqlog"
[ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
sql="select EventType, Title, count(*), count(distinct SessionGuid), min(EventTime), max(EventTime)
     from Logs where EventType in (2, 3) group by EventType, Title order by 3 desc"
json="$data/hyperfine_problems_$n.json"
hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
  -n "zeqlog problems" "$bin/zeqlog problems '$file' > /dev/null" \
  -n "sqlite3 group by title" "sqlite3 '$file' \"$sql\" > /dev/null" >/dev/null

declare -A mem
mem["zeqlog problems"]=$(peak "$bin/zeqlog" problems "$file")
mem["sqlite3 group by title"]=$(peak sqlite3 "$file" "$sql")

echo "problems of $n events ($(($(stat -c %s "$file") / 1000000)) MB file)"
bench_print_table 24 "$json"
