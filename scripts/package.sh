#!/usr/bin/env bash
# Builds the Debian package in its own build folder (installed under /usr, so
# the shared folders default to /var/lib) and prints the package's path.
#   scripts/package.sh            -> build-package/zeq-event-log-viewer_<version>_<arch>.deb
#   ZEQ_PACKAGE_BUILD_DIR=DIR     another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEQ_PACKAGE_BUILD_DIR:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DZEQ_BUILD_TESTS=OFF -DZEQ_BUILD_BENCHMARKS=OFF -DZEQ_WERROR=${CI:+ON} >/dev/null
cmake --build "$build" -j "${ZEQ_JOBS:-$(nproc)}" --target zeq-event-log-viewer zeqlog zeq-make-sample-log >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/*.deb
