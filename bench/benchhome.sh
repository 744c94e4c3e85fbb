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

peak() {  # peak resident memory in MB of a command whose output is thrown away
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}'
}

# The hyperfine results in `json` as a table of mean, spread and CPU time,
# with the peak memory from the caller's `mem` array; names padded to `width`.
bench_print_table() {
  local width=$1 json=$2 name mean sd cpu
  printf "%-${width}s %10s %10s %10s %10s\n" command mean_s stddev_s cpu_s peak_MB
  python3 - "$json" <<'PY' | while IFS=$'\t' read -r name mean sd cpu; do
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f'{r["command"]}\t{r["mean"]:.3f}\t{r["stddev"]:.3f}\t{r["user"] + r["system"]:.3f}')
PY
    printf "%-${width}s %10s %10s %10s %10s\n" "$name" "$mean" "$sd" "$cpu" "${mem[$name]}"
  done
}
