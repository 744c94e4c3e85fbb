#!/usr/bin/env bash
# Builds every libFuzzer target with clang in a build folder of its own and
# runs each for a short while (ZEQ_FUZZ_SECONDS, default 20). Findings stop the
# script with the fuzzer's report and leave the crashing input in the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZEQ_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${ZEQ_FUZZ_SECONDS:-20}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEQ_BUILD_FUZZERS=ON -DZEQ_BUILD_TESTS=OFF -DZEQ_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target zeq_fuzzers -j "$(nproc)"

while read -r name exe seeds; do
  [ -n "$name" ] || continue
  work="$build/fuzz/work/$name"
  mkdir -p "$work/corpus"
  echo "== $name (${seconds}s)"
  # New inputs go to the first folder; the seed folders are only read
  # ($seeds may start with flags such as -dict= or -max_len=, which libFuzzer takes anywhere).
  # shellcheck disable=SC2086
  (cd "$work" && "$exe" -max_total_time="$seconds" -print_final_stats=1 corpus $seeds)
done < "$build/fuzz/fuzzers.txt"
