#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages.
# Safe to run again: it does nothing when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libgl-dev
  libsqlitecpp-dev libsqlite3-dev sqlite3
  libspdlog-dev nlohmann-json3-dev libpcre2-dev
  libcurl4-openssl-dev openssl ca-certificates zlib1g-dev
  clickhouse-server clickhouse-client
  libboost-stacktrace-dev libelf-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  hyperfine time python3
  xvfb xauth imagemagick xdotool
  librsvg2-bin dpkg-dev file
  lintian man-db appstream desktop-file-utils bash-completion
  fonts-liberation
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
