#!/usr/bin/env bash
# Filtered `zeqlog tree` on a generated month of N events (default 1,000,000)
# beside the sqlite3 shell's own query for the same rows: --type error,
# --session GUID and --grep with a plain word. Wall and CPU time (hyperfine)
# and peak memory (/usr/bin/time -v). With BEFORE=path/to/zeqlog another
# build (an older one, say) is timed beside them.
# Usage: [BEFORE=...] bench/zeqlog_filters_bench.sh [BUILD_DIR] [EVENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000000}
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
bench_need zeqlog zeq-make-sample-log

file="$data/filters_$n.zeqlog"
[ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
guid=$(sqlite3 "$file" "select SessionGuid from Logs where rowid = $((n / 2))")
word=socket

# name|zeqlog arguments|the shell's query
cases=(
  "type error|--type error|select * from Logs where EventType = 2"
  "session|--session $guid|select * from Logs where SessionGuid = '$guid'"
  "grep $word|--grep $word|select * from Logs where Title like '%$word%' or Detail like '%$word%'"
)
json="$data/hyperfine_filters_$n.json"
args=()
for c in "${cases[@]}"; do
  IFS='|' read -r name options sql <<<"$c"
  args+=(-n "zeqlog tree $name" "$bin/zeqlog tree $options '$file' > /dev/null")
  [ -n "${BEFORE:-}" ] && args+=(-n "before tree $name" "$BEFORE tree $options '$file' > /dev/null")
  args+=(-n "sqlite3 $name" "sqlite3 '$file' \"$sql\" > /dev/null")
done
hyperfine --style none --warmup 1 --runs "${RUNS:-5}" --export-json "$json" "${args[@]}" >/dev/null

declare -A mem
for c in "${cases[@]}"; do
  IFS='|' read -r name options sql <<<"$c"
  # shellcheck disable=SC2086  # the options are words
  mem["zeqlog tree $name"]=$(peak "$bin/zeqlog" tree $options "$file")
  # shellcheck disable=SC2086
  [ -n "${BEFORE:-}" ] && mem["before tree $name"]=$(peak "$BEFORE" tree $options "$file")
  mem["sqlite3 $name"]=$(peak sqlite3 "$file" "$sql")
done

echo "filtered tree of $n events ($(($(stat -c %s "$file") / 1000000)) MB file)"
bench_print_table 28 "$json"
