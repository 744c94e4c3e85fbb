# Sourced by the bench scripts (after `build` is set): the programs' state,
# settings and shared folders inside the build folder, and every network
# address on a closed loopback port, so that benchmarks write nothing into
# the real home folder or /var/lib and never reach out.
bench_home="$PWD/$build/bench-home"
mkdir -p "$bench_home/state" "$bench_home/config" "$bench_home/appdata/ZEQ/ZEQ Designer"
export XDG_STATE_HOME="$bench_home/state" XDG_CONFIG_HOME="$bench_home/config"
export ZEQ_COMMON_APPDATA="$bench_home/appdata"
export ZEQ_PROBE_URL=https://127.0.0.1:1/ ZEQ_PORTAL_ROOT_URL=https://127.0.0.1:1/
export ZEQ_PORTAL_API_URL=https://127.0.0.1:1/api/ ZEQ_TEST_PORTAL_API_URL=https://127.0.0.1:1/api/

# Where the bench programs are and where the generated logs go.
bin="$build/bin"
data="$build/bench-data"
mkdir -p "$data"

# Stops with a hint when a program the bench runs is not built.
bench_need() {
  local tool
  for tool in "$@"; do
    [ -x "$bin/$tool" ] || { echo "build first: $bin/$tool missing" >&2; exit 1; }
  done
}

bench_need_sqlite3() {
  command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed (apt-get install sqlite3)" >&2; exit 1; }
}
