#!/usr/bin/env bash
# Builds the tests of the subsystems that use threads with AddressSanitizer
# (with UndefinedBehaviorSanitizer) and with ThreadSanitizer, each in its own
# build folder, and runs them there.
#   scripts/sanitize.sh [address|thread]...   (default: both)
#   ZEQ_SANITIZE_LABELS="online|environment|tools"  the ctest labels (default shown)
#   ZEQ_JOBS                                   parallel jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
labels=${ZEQ_SANITIZE_LABELS:-online|environment|tools}
jobs=${ZEQ_JOBS:-$(nproc)}
targets=()
IFS='|' read -ra names <<<"$labels"
for label in "${names[@]}"; do targets+=("tests_$label"); done

# Some tests run programs as other users, who may not reach this folder (a
# clone in a private folder): they read the suppressions from a copy in /tmp.
supp=$(mktemp -d)
trap 'rm -rf "$supp"' EXIT
cp scripts/lsan.supp scripts/tsan.supp "$supp"/
chmod 755 "$supp"
chmod 644 "$supp"/*.supp
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt is not built with ThreadSanitizer: its own locking is invisible to it.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:suppressions=$supp/tsan.supp}

for kind in "${kinds[@]}"; do
  case $kind in address|thread) ;; *) echo "unknown sanitizer: $kind" >&2; exit 2 ;; esac
  build=build-$kind
  echo "== $kind sanitizer in $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_SANITIZE="$kind" \
    -DZEQ_BUILD_BENCHMARKS=OFF -DZEQ_WERROR=${CI:+ON} >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -L "$labels" --output-on-failure -j "$jobs"
done
