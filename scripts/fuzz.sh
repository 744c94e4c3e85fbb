#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, the address sanitizer and coverage,
# then runs each for a while on its seeds (fuzz/corpus/) and what it found before.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${ZEQ_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${ZEQ_JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEQ_BUILD_FUZZERS=ON -DZEQ_SANITIZE=address -DZEQ_BUILD_TESTS=OFF -DZEQ_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j "$jobs" --target zeq_fuzzers

while read -r fuzzer seeds; do
  [ -n "$fuzzer" ] || continue
  found="$build/fuzz/found/$(basename "$fuzzer")"
  mkdir -p "$found" "$seeds"
  echo "== $(basename "$fuzzer") for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/" "$found" "$seeds"
done <"$build/fuzz/fuzzers.txt"
