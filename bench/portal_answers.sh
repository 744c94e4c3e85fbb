#!/usr/bin/env bash
# Time and peak memory of a start of the real viewer (offscreen) against a
# loopback portal that answers the product check badly, one answer at a time.
# A start is over when the check's message box is up or the window is shown
# (the program is given a file it cannot read, whose crash report marks the
# window's showing); then the program is asked to end, as a session manager
# would. /usr/bin/time -v gives the elapsed time and the peak resident size.
# Usage: bench/portal_answers.sh [BIN_DIR] [ANSWER...]
#   BIN_DIR  folder of zeq-event-log-viewer (default build/bin)
#   ANSWER   ok deep deepwarning deepok deepurl bomb trickle urltrue (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
bindir=$(realpath "${1:-build/bin}")
shift || true
answers=("$@")
[ ${#answers[@]} -gt 0 ] || answers=(ok deep deepwarning deepok deepurl bomb trickle urltrue)
viewer="$bindir/zeq-event-log-viewer"
[ -x "$viewer" ] || { echo "build first: $viewer missing" >&2; exit 1; }
limit=${ZEQ_BENCH_START_LIMIT:-300}  # seconds a start may take before it is given up

work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -addext basicConstraints=critical,CA:TRUE -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'not a log' >"$work/bad.zeqlog"

# The portal: GET answers "up" (the internet probe), POST answers what
# $work/answer names.
python3 - "$work" <<'PY' &
import gzip, http.server, ssl, sys, time
work = sys.argv[1]
def nest(depth, inner=b"0"):
    return b"[" * depth + inner + b"]" * depth
def body(name):
    if name == "ok": return b'{"ok":true}'
    if name == "deep": return b'{"ok":true,"warnings":' + nest(200000) + b'}'
    if name == "deepwarning": return b'{"ok":true,"warnings":[' + nest(75000) + b']}'
    if name == "deepok": return b'{"ok":' + nest(75000) + b'}'
    if name == "deepurl": return b'{"ok":true,"updateURL":' + nest(75000) + b'}'
    if name == "urltrue": return b'{"ok":true,"updateURL":true}'
    raise KeyError(name)
class Portal(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def send(self, data, headers=()):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        for h in headers: self.send_header(*h)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass  # the client gave up reading, as it should on a bomb
    def do_GET(self):
        self.send(b"up")
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        name = open(f"{work}/answer").read().strip()
        if name == "bomb":
            self.send(gzip.compress(b"[" * (64 << 20), 9), [("Content-Encoding", "gzip")])
        elif name == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b" "); self.wfile.flush(); time.sleep(5)
            except OSError:
                pass
        else:
            self.send(body(name))
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Portal)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(f"{work}/cert.pem", f"{work}/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
open(f"{work}/port", "w").write(str(server.server_address[1]))
server.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="https://127.0.0.1:$(cat "$work/port")/"

printf '%-12s %10s %12s  %s\n' answer seconds peak_MiB outcome
for answer in "${answers[@]}"; do
  echo "$answer" >"$work/answer"
  home="$work/home-$answer"
  mkdir -p "$home/appdata/ZEQ/ZEQ Designer"
  diag="$home/state/zeq/zeq-event-log-viewer.log"
  (
    export QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" \
      ZEQ_COMMON_APPDATA="$home/appdata" SSL_CERT_FILE="$work/cert.pem" ZEQ_PROBE_URL="$url" \
      ZEQ_PORTAL_ROOT_URL="$url" ZEQ_PORTAL_API_URL="${url}api/" ZEQ_TEST_PORTAL_API_URL="${url}api/"
    exec /usr/bin/time -v -o "$home/time.txt" "$viewer" "$work/bad.zeqlog" >/dev/null 2>"$home/stderr.txt"
  ) &
  timer=$!
  start=$(date +%s%N)
  outcome="given up after ${limit}s"
  while :; do
    if ! kill -0 "$timer" 2>/dev/null; then outcome="ended by itself"; break; fi
    if [ -f "$diag" ] && grep -q 'Message shown: ' "$diag"; then
      outcome="box: $(grep -o 'Message shown: .*' "$diag" | head -1 | cut -c16-)"; break
    fi
    if [ -f "$diag" ] && grep -q 'Crash report' "$diag"; then outcome="window shown"; break; fi
    if (( ($(date +%s%N) - start) / 1000000000 > limit )); then break; fi
    sleep 0.05
  done
  elapsed=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
  pid=$(pgrep -P "$timer" -f zeq-event-log-viewer || true)
  [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  if grep -q 'Command terminated by signal' "$home/time.txt"; then
    outcome="$outcome; $(grep -o 'terminated by signal [0-9]*' "$home/time.txt")"
  fi
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$home/time.txt")
  printf '%-12s %10.1f %12s  %s\n' "$answer" "$elapsed" "$rss" "$outcome"
done
