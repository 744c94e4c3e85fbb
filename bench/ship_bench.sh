#!/usr/bin/env bash
# Figures of `zeqlog ship` against a ClickHouse server this script starts
# (a plain process on free loopback ports, data in a temporary folder):
#  1. `zeqlog ship --once` of a generated month of N events (default
#     1,000,000) beside ClickHouse's own loader, `clickhouse-client --query
#     "INSERT ... FORMAT JSONEachRow"` fed by `zeqlog export --format jsonl`,
#     into tables of the same schema, side by side in one hyperfine run
#     (events per second, and ship's rate as a share of the loader's);
#  2. ship's peak memory (/usr/bin/time -v) for N and for N/5 events;
#  3. the time from an append to the row being queryable (bench/ship_latency.py).
# Usage: bench/ship_bench.sh [BUILD_DIR] [EVENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000000}
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
bench_need zeqlog zeq-make-sample-log
command -v clickhouse-client >/dev/null && [ -x /usr/sbin/clickhouse-server ] \
  || { echo "clickhouse-server and clickhouse-client are needed (scripts/setup.sh)" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
server_dir=$(mktemp -d)
http_port=$(free_port)
tcp_port=$(free_port)
cat >"$server_dir/config.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><console>1</console></logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>$http_port</http_port>
  <tcp_port>$tcp_port</tcp_port>
  <path>$server_dir/data/</path>
  <tmp_path>$server_dir/tmp/</tmp_path>
  <users_config>users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <mark_cache_size>5368709</mark_cache_size>
</yandex>
XML
cat >"$server_dir/users.xml" <<'XML'
<?xml version="1.0"?>
<yandex>
  <profiles><default></default></profiles>
  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>
    <profile>default</profile><quota>default</quota></default></users>
  <quotas><default></default></quotas>
</yandex>
XML
/usr/sbin/clickhouse-server --config-file="$server_dir/config.xml" >"$server_dir/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$server_dir"' EXIT
url="http://127.0.0.1:$http_port/"
for _ in $(seq 1 100); do curl -sf "${url}ping" >/dev/null && break; sleep 0.1; done
query() { curl -sSf "$url" --data-binary "$1"; }

file="$data/ship_$n.zeqlog"
[ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
small="$data/ship_$((n / 5)).zeqlog"
[ -f "$small" ] || "$bin/zeq-make-sample-log" "$small" --events "$((n / 5))" --seed 7
"$bin/zeqlog" ship --to "$url" --create
query "CREATE TABLE zeq.loader AS zeq.events"
state="$bench_home/state/zeq/ship"

json="$data/hyperfine_ship_$n.json"
hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
  --prepare "curl -sSf '$url' --data-binary 'TRUNCATE TABLE zeq.events' && curl -sSf '$url' --data-binary 'TRUNCATE TABLE zeq.loader' && rm -rf '$state'" \
  -n "zeqlog ship --once" "$bin/zeqlog ship --to '$url' --once '$file' 2>/dev/null" \
  -n "export | clickhouse-client" "$bin/zeqlog export '$file' | clickhouse-client --port $tcp_port --query 'INSERT INTO zeq.loader FORMAT JSONEachRow'" \
  >/dev/null

peak() {  # peak resident memory in MB of a first ship of a file
  query 'TRUNCATE TABLE zeq.events' && rm -rf "$state"
  /usr/bin/time -v "$bin/zeqlog" ship --to "$url" --once "$1" 2>&1 >/dev/null \
    | awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}'
}

echo "ship of $n events ($(($(stat -c %s "$file") / 1000000)) MB file) to ClickHouse $(query 'SELECT version()')"
printf '%-28s %10s %10s %14s\n' command mean_s stddev_s events/s
python3 - "$json" "$n" <<'PY'
import json, sys
n = int(sys.argv[2])
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, r in results.items():
    print(f"{name:<28} {r['mean']:10.3f} {r['stddev']:10.3f} {n / r['mean']:14,.0f}")
ratio = results["export | clickhouse-client"]["mean"] / results["zeqlog ship --once"]["mean"]
print(f"ship's rate is {ratio:.2f} times the loader's")
PY
echo "peak memory of ship --once: $(peak "$small") MB for $((n / 5)) events, $(peak "$file") MB for $n events"
[ "$(query 'SELECT count() FROM zeq.events FINAL')" = "$n" ] || { echo "ship left the table short" >&2; exit 1; }
echo
python3 bench/ship_latency.py "$bin/zeqlog" "$url" zeq 1
python3 bench/ship_latency.py "$bin/zeqlog" "$url" zeq 0.2
