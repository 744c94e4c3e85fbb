#!/usr/bin/env bash
# Builds the Debian package in its own build folder (installed under /usr, so
# the shared folders default to /var/lib) with Debian's build flags, hardening
# included, and prints the package's path.
#   scripts/package.sh            -> build-package/zeq-event-log-viewer_<version>_<arch>.deb
#   ZEQ_PACKAGE_BUILD_DIR=DIR     another build folder (relative to the source folder, or absolute)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEQ_PACKAGE_BUILD_DIR:-build-package}
[[ $build = /* ]] || build=$PWD/$build
command -v dpkg-buildflags >/dev/null || { echo "package.sh: dpkg-buildflags: not found (dpkg-dev)" >&2; exit 1; }
# Fortify, stack protector, format checks, full RELRO with BIND_NOW, PIE.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DZEQ_BUILD_TESTS=OFF -DZEQ_BUILD_BENCHMARKS=OFF -DZEQ_WERROR=${CI:+ON} >/dev/null
cmake --build "$build" -j "${ZEQ_JOBS:-$(nproc)}" --target zeq-event-log-viewer zeqlog zeq-make-sample-log zeq_docs >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/*.deb
