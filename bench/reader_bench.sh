#!/usr/bin/env bash
# Times `zeqlog sessions` against the sqlite3 command running the reader's
# query on the same generated files (10k, 100k, 1M events), side by side, and
# reports the peak memory of `zeqlog sessions` next to the file size.
# Usage: bench/reader_bench.sh [BUILD_DIR] [SIZES...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000 1000000)

bin="$build/bin"
data="$build/bench-data"
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
mkdir -p "$data"
[ -x "$bin/zeqlog" ] && [ -x "$bin/zeq-make-sample-log" ] || { echo "build first: $bin/zeqlog missing" >&2; exit 1; }

printf '%-9s %10s %12s %12s %7s %12s %8s\n' events file_MB zeqlog_s sqlite3_s ratio peak_MB mem/file
for n in "${sizes[@]}"; do
  file="$data/bench_$n.zeqlog"
  [ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
  json="$data/hyperfine_$n.json"
  hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
    -n zeqlog "$bin/zeqlog sessions '$file' > /dev/null" \
    -n sqlite3 "sqlite3 '$file' 'select * from logs order by EventTime desc' > /dev/null" >/dev/null
  read -r tz ts < <(python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["zeqlog"], r["sqlite3"])
PY
)
  peak_kb=$(/usr/bin/time -f '%M' "$bin/zeqlog" sessions "$file" 2>&1 >/dev/null | tail -1)
  size=$(stat -c %s "$file")
  python3 - "$n" "$size" "$tz" "$ts" "$peak_kb" <<'PY'
import sys
n, size, tz, ts, peak = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
print(f"{n:<9} {size/1e6:10.1f} {tz:12.3f} {ts:12.3f} {tz/ts:7.2f} {peak/1024:12.1f} {peak*1024/size:8.2f}")
PY
done
