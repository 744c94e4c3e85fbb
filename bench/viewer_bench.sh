#!/usr/bin/env bash
# Opening a log in the real viewer window (offscreen) until its tree is
# painted, against `zeqlog sessions` reading the same file; then expanding
# the whole tree of the largest file and scrolling it to the end.
# Wall time on a shared machine is noisy: CPU time (user + system) is shown too.
# Usage: bench/viewer_bench.sh [BUILD_DIR] [SIZES...]   (default sizes: 100000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)

bin="$build/bin"
data="$build/bench-data"
# shellcheck source=bench/benchhome.sh
source bench/benchhome.sh
mkdir -p "$data"
for tool in zeqlog zeq-make-sample-log zeq-viewer-bench; do
  [ -x "$bin/$tool" ] || { echo "build first: $bin/$tool missing" >&2; exit 1; }
done
export QT_QPA_PLATFORM=offscreen

printf '%-9s %10s %10s %7s %10s %10s %7s\n' events zeqlog_s viewer_s ratio zeqlog_cpu viewer_cpu ratio
for n in "${sizes[@]}"; do
  file="$data/bench_$n.zeqlog"
  [ -f "$file" ] || "$bin/zeq-make-sample-log" "$file" --events "$n" --seed 7
  json="$data/viewer_hyperfine_$n.json"
  hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
    -n zeqlog "$bin/zeqlog sessions '$file' > /dev/null" \
    -n viewer "$bin/zeq-viewer-bench open '$file' 2> /dev/null" >/dev/null
  python3 - "$n" "$json" <<'PY'
import json, sys
n = int(sys.argv[1])
r = {x["command"]: x for x in json.load(open(sys.argv[2]))["results"]}
z, v = r["zeqlog"], r["viewer"]
zc, vc = z["user"] + z["system"], v["user"] + v["system"]
print(f"{n:<9} {z['mean']:10.3f} {v['mean']:10.3f} {v['mean']/z['mean']:7.2f} {zc:10.3f} {vc:10.3f} {vc/zc:7.2f}")
PY
done

largest="$data/bench_${sizes[-1]}.zeqlog"
echo
echo "Scrolling the fully expanded tree of $largest:"
"$bin/zeq-viewer-bench" scroll "$largest" 2>/dev/null
