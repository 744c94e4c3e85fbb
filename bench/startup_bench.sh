#!/usr/bin/env bash
# Time from start to the painted main window, offscreen, through the same
# start as the program (zeq-viewer-bench start): without the product check,
# with no network (every address on a closed loopback port, so the check ends
# in "No internet", answered at once), and with a loopback portal that answers
# {"ok":true} at once. The share of the product check is the difference.
# Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-20}
bin="$build/bin/zeq-viewer-bench"
[ -x "$bin" ] || { echo "build first: $bin missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/appdata/ZEQ/ZEQ Designer"
export QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
       ZEQ_COMMON_APPDATA="$work/appdata"

# A certificate for 127.0.0.1 that is its own authority.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -addext basicConstraints=critical,CA:TRUE -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
python3 - "$work" <<'PY' &
import http.server, ssl, sys
work = sys.argv[1]
class Portal(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.answer(b"up")
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.answer(b'{"ok":true}')
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Portal)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(f"{work}/cert.pem", f"{work}/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
open(f"{work}/port", "w").write(str(server.server_address[1]))
server.serve_forever()
PY
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
local="https://127.0.0.1:$port/"
closed="https://127.0.0.1:1/"

# The portal run must end without a message box, the closed one with "No internet".
SSL_CERT_FILE=$work/cert.pem ZEQ_PROBE_URL=$local ZEQ_PORTAL_ROOT_URL=$local ZEQ_PORTAL_API_URL=${local}api/ \
  "$bin" start 2>&1 | sed 's/^/local portal: /'
ZEQ_PROBE_URL=$closed ZEQ_PORTAL_ROOT_URL=$closed ZEQ_PORTAL_API_URL=${closed}api/ \
  "$bin" start 2>&1 | sed 's/^/no network: /'

hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$work/startup.json" \
  -n "no check" "$bin start nocheck 2>/dev/null" \
  -n "no network" "ZEQ_PROBE_URL=$closed ZEQ_PORTAL_ROOT_URL=$closed ZEQ_PORTAL_API_URL=${closed}api/ $bin start 2>/dev/null" \
  -n "local portal" "SSL_CERT_FILE=$work/cert.pem ZEQ_PROBE_URL=$local ZEQ_PORTAL_ROOT_URL=$local ZEQ_PORTAL_API_URL=${local}api/ $bin start 2>/dev/null"

python3 - "$work/startup.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
base = r["no check"]["mean"]
for name in ("no network", "local portal"):
    m = r[name]["mean"]
    print(f"{name:13s} {m*1000:8.1f} ms to the window; product check {(m-base)*1000:7.1f} ms = {100*(m-base)/m:5.1f} %")
PY
