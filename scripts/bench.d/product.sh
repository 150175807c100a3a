# shellcheck shell=bash
# Benchmark of the product description endpoints, on a server instance of its own whose
# OPENAI_BASE_URL points at a local fake of the Responses API:
#   GET get-product-description with a valid token beside the database's point-select rate at
#   the same concurrency: target >= 0.25;
#   128 simultaneous translations against a fake model that answers after 2 s must all finish
#   within 4 s, while GET /health meanwhile keeps its p99 latency under 50 ms.
# Sourced by scripts/bench after scripts/lib/*.sh and the other bench.d files; needs
# start_mariadb to have run (QEL_TEST_DB_*, qel_create_database) and db_point_select_rate
# (bench.d/db.sh). Only loopback addresses are used.

QEL_BENCH_CONNECTIONS=${QEL_BENCH_CONNECTIONS:-64}
QEL_BENCH_SECONDS=${QEL_BENCH_SECONDS:-10}

# The fake Responses API: every marker block of the prompt comes back with "[code] " before
# its text, after the given delay. Serves each connection on its own thread.
_product_fake_openai() {  # <port file> <delay seconds>
  exec python3 - "$@" <<'PY'
import json, re, sys, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port_file, delay = sys.argv[1], float(sys.argv[2])

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        time.sleep(delay)
        prompt = json.loads(body).get("input", "")
        m = re.match(r"Translate to (\S*) ", prompt)
        code = m.group(1) if m else ""
        text = "".join(f"<{t}>[{code}] {x}</{t}>\n"
                       for t, x in re.findall(r"<(translation_of_[a-z_]+)>(.*?)</\1>", prompt, re.S))
        out = json.dumps({"id": "resp_bench", "object": "response", "status": "completed",
                          "output": [{"type": "message", "role": "assistant", "content": [
                              {"type": "output_text", "text": text, "annotations": []}]}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024

srv = Server(("127.0.0.1", 0), Handler)
with open(port_file, "w") as f:
    f.write(str(srv.server_address[1]))
srv.serve_forever()
PY
}

# 128 translations released at once; prints "<finished ok> <slowest seconds>".
_product_translation_burst() {  # <url> <token> <count>
  python3 - "$@" <<'PY'
import http.client, sys, threading, time, urllib.parse
url, token, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
u = urllib.parse.urlparse(url)
path = ("/api/v1/restricted/product-description/translate-product-description"
        "?productID=1&productShopID=1&productFromLangID=1&productToLangID=2")
barrier = threading.Barrier(count)
ok, times, lock = [0], [], threading.Lock()
def one():
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=30)
    barrier.wait()
    start = time.monotonic()
    try:
        conn.request("GET", path, headers={"Authorization": "Bearer " + token})
        res = conn.getresponse()
        res.read()
        good = res.status == 200
    except OSError:
        good = False
    with lock:
        times.append(time.monotonic() - start)
        ok[0] += good
threads = [threading.Thread(target=one) for _ in range(count)]
for t in threads: t.start()
for t in threads: t.join()
print(ok[0], f"{max(times):.2f}")
PY
}

_product_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

bench_product() {
  local c=$QEL_BENCH_CONNECTIONS s=$QEL_BENCH_SECONDS
  local build_dir=${QEL_BENCH_BUILD_DIR:-build} root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local server_bin=$root/$build_dir/qel-server
  local tmp fake_pid server_pid port fake_port url token db_rate wrk_out rate i
  tmp=$(mktemp -d /tmp/qel-bench-product.XXXXXX)

  qel_create_database qel_bench_product seed || { echo "bench database failed" >&2; rm -rf "$tmp"; return 1; }
  _product_fake_openai "$tmp/fake.port" 2 &
  fake_pid=$!
  for ((i = 0; i < 50; i++)); do [[ -s "$tmp/fake.port" ]] && break; sleep 0.1; done
  fake_port=$(<"$tmp/fake.port")

  port=$(_product_free_port)
  url=http://127.0.0.1:$port
  # Its own working directory: no .env of a developer is read.
  (cd "$tmp" && exec env SERVER_HOST=127.0.0.1 SERVER_PORT="$port" \
    DB_HOST="$QEL_TEST_DB_HOST" DB_PORT="$QEL_TEST_DB_PORT" DB_USER="$QEL_TEST_DB_USER" \
    DB_PASSWORD="$QEL_TEST_DB_PASSWORD" DB_NAME=qel_bench_product \
    AUTH_JWT_SECRET="$(openssl rand -hex 32)" AUTH_JWT_EXPIRATION=900 \
    AUTH_REFRESH_EXPIRATION=86400 EMAIL_ENABLED=false \
    OPENAI_API_KEY=sk-bench OPENAI_BASE_URL="http://127.0.0.1:$fake_port/v1/" \
    "$server_bin" >"$tmp/server.out" 2>"$tmp/server.err") &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do curl -fsS "$url/health" >/dev/null 2>&1 && break; sleep 0.1; done

  token=$(curl -fsS -H 'Content-Type: application/json' \
    -d '{"email":"demo@zoreziva.localhost","password":"DemoPassword1"}' \
    "$url/api/v1/public/auth/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])') || token=
  if [[ -z "$token" ]]; then
    echo "product bench: the server did not come up or the demo sign-in failed" >&2
    tail -20 "$tmp/server.err" >&2
    kill "$server_pid" "$fake_pid" 2>/dev/null; wait "$server_pid" "$fake_pid" 2>/dev/null
    rm -rf "$tmp"
    return 1
  fi

  echo "=== product texts: GET get-product-description vs point selects ($c connections, ${s}s)"
  db_rate=$(db_point_select_rate "$c" "$s") || db_rate=0
  wrk_out=$(wrk -t4 -c"$c" -d"${s}s" --latency -H "Authorization: Bearer $token" \
    "$url/api/v1/restricted/product-description/get-product-description?productID=1&productShopID=1&productLangID=1") ||
    wrk_out=
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$wrk_out")
  echo "$wrk_out" | grep -E 'Latency|50%|90%|99%|Non-2xx' || true
  python3 - "$db_rate" "${rate:-0}" <<'PY'
import sys
db, rate = float(sys.argv[1] or 0), float(sys.argv[2] or 0)
ratio = rate / db if db else 0.0
verdict = "ok" if ratio >= 0.25 else "below target"
print(f"point selects/s: {db:,.0f}   GET get-product-description req/s: {rate:,.0f}   "
      f"ratio {ratio:.2f} (target >= 0.25: {verdict})")
PY

  echo "=== product texts: 128 translations at once (model answers after 2 s) with GET /health meanwhile"
  wrk -t2 -c4 -d5s --latency "$url/health" >"$tmp/health.out" 2>&1 &
  local wrk_pid=$!
  sleep 0.5
  local burst
  burst=$(_product_translation_burst "$url" "$token" 128) || burst="0 0"
  wait "$wrk_pid" || true
  local p99
  p99=$(awk '$1 == "99%" {print $2}' "$tmp/health.out")
  python3 - "$burst" "${p99:-unknown}" <<'PY'
import sys
ok, slowest = sys.argv[1].split()
p99 = sys.argv[2]
def ms(v):
    for unit, f in (("us", 0.001), ("ms", 1.0), ("s", 1000.0)):
        if v.endswith(unit):
            return float(v[:-len(unit)]) * f
    return float("inf")
burst_ok = int(ok) == 128 and float(slowest) <= 4.0
health_ok = ms(p99) < 50
print(f"translations ok: {ok}/128, slowest {slowest} s (target: all within 4 s: "
      f"{'ok' if burst_ok else 'below target'})")
print(f"GET /health p99 meanwhile: {p99} (target < 50 ms: {'ok' if health_ok else 'below target'})")
PY

  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null
  rm -rf "$tmp"
}
