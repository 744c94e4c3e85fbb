#!/usr/bin/env bash
# Builds the tests with AddressSanitizer (with UndefinedBehaviorSanitizer) and
# with ThreadSanitizer, each in its own build folder, and runs the tests of the
# subsystems that use threads there.
#   scripts/sanitize.sh [address|thread]...   (default: both)
#   ZEQ_SANITIZE_LABELS overrides the ctest label expression.
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
labels=${ZEQ_SANITIZE_LABELS:-online|environment}
jobs=${ZEQ_JOBS:-$(nproc)}

# Reports end the test with a failure; leaks are checked too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:halt_on_error=0}

for kind in "${kinds[@]}"; do
  case $kind in address|thread) ;; *) echo "unknown sanitizer: $kind" >&2; exit 2 ;; esac
  build=build-$kind
  echo "== $kind sanitizer in $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_SANITIZE="$kind" \
    -DZEQ_BUILD_BENCHMARKS=OFF -DZEQ_WERROR=${CI:+ON} >/dev/null
  cmake --build "$build" -j "$jobs"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -L "$labels" --output-on-failure -j "$jobs"
done
