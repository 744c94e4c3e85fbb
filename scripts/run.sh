#!/usr/bin/env bash
# Sets everything up, builds, makes a sample log and shows it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZEQ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zeqlog zeq-make-sample-log
sample="$build/sample.zeqlog"
[ -f "$sample" ] || "$build/bin/zeq-make-sample-log" "$sample" --events 2000
"$build/bin/zeqlog" tree "${1:-$sample}"
