#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (what CI runs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build=${ZEQ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_WERROR=${CI:+ON} >/dev/null
cmake --build "$build" -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs"
# A short fuzzing run of every fuzz target (own clang build in build-fuzz).
bash scripts/fuzz.sh
# Address and thread sanitizer runs of the subsystems that use threads and
# processes (ZEQ_SANITIZERS=0 skips them for a quicker local run).
if [ "${ZEQ_SANITIZERS:-1}" != 0 ]; then
  ZEQ_SANITIZE_LABELS=${ZEQ_SANITIZE_LABELS:-online|environment|logstore|tools} bash scripts/sanitize.sh
fi
# The Debian package: built, installed with apt, run, removed and purged
# (needs root and apt; skips with a message otherwise).
if [ "${ZEQ_PACKAGE_TEST:-1}" != 0 ]; then
  bash scripts/package-test.sh
fi
