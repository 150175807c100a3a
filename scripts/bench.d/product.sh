# shellcheck shell=bash
# Benchmark of the product description endpoints:
#   GET get-product-description with a valid token on the bench server (the language, the
#   account and the product row: three statements) beside the database's point-select rate ÷ 3
#   at the same concurrency, at each connection count: target >= 0.6, p99 at 256 connections
#   <= 15 ms;
#   128 simultaneous translations on a second server instance whose OPENAI_BASE_URL points at a
#   local fake of the Responses API answering after 2 s: all must finish within 4 s, while
#   GET /health on that instance meanwhile keeps its p99 latency under 50 ms (one account sends
#   them all, so that instance lets an account run 128 at once on 128 outgoing threads);
#   GET search on a generated shop of 100,000 products x 3 languages (a third server instance,
#   whose start-up load reads the names): p99 under 50 ms at 16 connections, for a name found
#   early, a rare one and one found nowhere (the whole language scanned).
# Sourced by scripts/bench, which provides run_wrk, db_endpoint_lines, bench_curl,
# QEL_BENCH_* and the QEL_TEST_DB_* address. Only loopback addresses are used.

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

_product_token() {  # <base url>
  curl -fsS -H 'Content-Type: application/json' \
    -d '{"email":"demo@zoreziva.localhost","password":"DemoPassword1"}' \
    "$1/api/v1/public/auth/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])' 2>/dev/null
}

_product_read_rate() {
  echo "=== product texts: GET get-product-description vs point selects (${QEL_BENCH_SECONDS}s each)"
  db_endpoint_lines "GET get-product-description" 3 0.6 -A \
    "/api/v1/restricted/product-description/get-product-description?productID=1&productShopID=1&productLangID=1"
}

_product_translation_check() {
  local tmp=$QEL_BENCH_WORK/product fake_pid server_pid port url token i burst p99 bin
  bin=$(realpath "${QEL_BENCH_SERVER_BIN:-build/qel-server}")
  mkdir -p "$tmp"
  echo "=== product texts: 128 translations at once (model answers after 2 s), GET /health meanwhile"
  _product_fake_openai "$tmp/fake.port" 2 &
  fake_pid=$!
  for ((i = 0; i < 50; i++)); do [[ -s "$tmp/fake.port" ]] && break; sleep 0.1; done
  port=$(_product_free_port)
  url=http://127.0.0.1:$port
  (cd "$tmp" && exec env SERVER_HOST=127.0.0.1 SERVER_PORT="$port" \
    DB_HOST="$QEL_TEST_DB_HOST" DB_PORT="$QEL_TEST_DB_PORT" DB_USER="$QEL_TEST_DB_USER" \
    DB_PASSWORD="$QEL_TEST_DB_PASSWORD" DB_NAME="$QEL_BENCH_DB_NAME" \
    AUTH_JWT_SECRET="$(openssl rand -hex 32)" AUTH_JWT_EXPIRATION=900 \
    AUTH_REFRESH_EXPIRATION=86400 EMAIL_ENABLED=false \
    OPENAI_API_KEY=sk-bench OPENAI_BASE_URL="http://127.0.0.1:$(<"$tmp/fake.port")/v1/" \
    TRANSLATE_PER_ACCOUNT_LIMIT=128 LANE_OUTGOING_THREADS=128 \
    "$bin" >"$tmp/server.out" 2>"$tmp/server.err") &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do curl -fsS "$url/health" >/dev/null 2>&1 && break; sleep 0.1; done
  if token=$(_product_token "$url"); then
    wrk -t2 -c4 -d5s --latency "$url/health" >"$tmp/health.out" 2>&1 &
    local wrk_pid=$!
    sleep 0.5
    burst=$(_product_translation_burst "$url" "$token" 128) || burst="0 0"
    wait "$wrk_pid" || true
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
print(f"translations ok: {ok}/128, slowest {slowest} s "
      f"(target: all within 4 s: {'ok' if burst_ok else 'below target'})")
print(f"GET /health p99 meanwhile: {p99} (target < 50 ms: {'ok' if ms(p99) < 50 else 'below target'})")
PY
  else
    echo "product bench: the second server did not come up or the demo sign-in failed" >&2
    tail -20 "$tmp/server.err" >&2
  fi
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null
  return 0
}

# 100,000 products (ids from 1,000,001) with a row in languages 1, 2 and 3 of shop 1; names of
# a few words, texts of a realistic length. Built by the database itself (sequence engine).
_product_search_fixture() {
  qel_mariadb_root "$QEL_MARIADB_SOCKET" "$QEL_BENCH_DB_NAME" <<'SQL'
INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short,
  link_rewrite, meta_description, meta_keywords, meta_title, name, available_now,
  available_later, delivery_in_stock, delivery_out_stock, `usage`)
SELECT 1000000 + p.seq, 1, l.seq,
  CONCAT('<p>', REPEAT('Opis produktu z kamionki, szkliwiony ręcznie. ', 8), '</p>'),
  '<p>Krótki opis produktu.</p>', CONCAT('produkt-', p.seq), 'Opis meta produktu', 'kubek',
  'Tytuł', CONCAT(ELT(1 + p.seq % 8, 'Kubek', 'Talerz', 'Miska', 'Łyżka', 'Dzbanek',
    'Szklanka', 'Widelec', 'Czajnik'), ' ', ELT(1 + (p.seq DIV 8) % 6, 'żółty', 'niebieski',
    'zielony', 'biały', 'czarny', 'czerwony'), ' ', l.seq, '-', p.seq),
  'Dostępny', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>'
FROM seq_1_to_100000 p CROSS JOIN seq_1_to_3 l;
SQL
}

_product_search_check() {
  local tmp=$QEL_BENCH_WORK/search server_pid port url token i start probe
  local bin
  bin=$(realpath "${QEL_BENCH_SERVER_BIN:-build/qel-server}")
  mkdir -p "$tmp"
  echo "=== product texts: search over 100,000 products x 3 languages (16 connections)"
  _product_search_fixture || { echo "product search fixture failed" >&2; return 1; }
  port=$(_product_free_port)
  url=http://127.0.0.1:$port
  start=$(date +%s%N)
  (cd "$tmp" && exec env SERVER_HOST=127.0.0.1 SERVER_PORT="$port" \
    DB_HOST="$QEL_TEST_DB_HOST" DB_PORT="$QEL_TEST_DB_PORT" DB_USER="$QEL_TEST_DB_USER" \
    DB_PASSWORD="$QEL_TEST_DB_PASSWORD" DB_NAME="$QEL_BENCH_DB_NAME" \
    AUTH_JWT_SECRET="$(openssl rand -hex 32)" AUTH_JWT_EXPIRATION=900 \
    AUTH_REFRESH_EXPIRATION=86400 EMAIL_ENABLED=false \
    "$bin" >"$tmp/server.out" 2>"$tmp/server.err") &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do curl -fsS "$url/health" >/dev/null 2>&1 && break; sleep 0.1; done
  if token=$(_product_token "$url"); then
    # The start-up load has read every name once the last product is found by its name.
    probe="$url/api/v1/restricted/product-description/search?q=3-100000&productShopID=1&productLangID=3"
    for ((i = 0; i < 600; i++)); do
      curl -fsS -H "Authorization: Bearer $token" "$probe" 2>/dev/null | grep -q '"product_id":1100000' && break
      sleep 0.1
    done
    echo "start-up load of 300,000 names: $(( ($(date +%s%N) - start) / 1000000 )) ms"
    local q label
    for q in "kubek%20niebieski" "czajnik%20czarny%202-99" "nie%20ma%20takiego"; do
      label="search q=$q"
      run_wrk -c 16 -u "$url" -H "Authorization: Bearer $token" -l "$label" \
        "/api/v1/restricted/product-description/search?q=$q&productShopID=1&productLangID=2&limit=20"
      python3 - "$WRK_P99_MS" "${WRK_NON2XX:-0}" <<'PY'
import sys
p99, non2xx = float(sys.argv[1]), int(sys.argv[2])
verdict = "ok" if p99 < 50 and non2xx == 0 else "below target"
print(f"  p99 {p99:.1f} ms (target < 50 ms: {verdict}), non-2xx {non2xx}")
PY
    done
  else
    echo "product bench: the search server did not come up or the demo sign-in failed" >&2
    tail -20 "$tmp/server.err" >&2
  fi
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  return 0
}

bench_product() {
  _product_read_rate || echo "product read benchmark failed" >&2
  _product_translation_check
  _product_search_check
}
