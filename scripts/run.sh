#!/usr/bin/env bash
# Sets everything up, builds, makes a sample log and shows it in the viewer.
# Usage: scripts/run.sh [FILE.zeqlog]
set -euo pipefail
file=${1:+$(realpath -m -- "$1")}  # before the cd below, so relative names work
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZEQ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zeq-event-log-viewer zeq-make-sample-log
sample="$build/sample.zeqlog"
[ -f "$sample" ] || "$build/bin/zeq-make-sample-log" "$sample" --events 2000
# The shared application-data folder, inside the build folder so that
# running needs no installation and no root rights.
export ZEQ_COMMON_APPDATA="$PWD/$build/appdata"
mkdir -p "$ZEQ_COMMON_APPDATA/ZEQ/ZEQ Designer"
exec "$build/bin/zeq-event-log-viewer" "${file:-$sample}"
