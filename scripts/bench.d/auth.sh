# shellcheck shell=bash
# Benchmark of sign-in and of an authenticated request:
#   POST /api/v1/public/auth/login with the demo account beside the machine's bcrypt rate
#   (cost-10 verifications per second on all cores, bench/bcrypt_rate): target >= 0.85;
#   GET /api/v1/public/auth/me with a valid token (token check + one account lookup) beside the
#   database's point-select rate at the same concurrency: target >= 0.35.
# Sourced by scripts/bench after scripts/lib/*.sh and the other bench.d files; needs the server
# listening at QEL_BENCH_URL with the demo data loaded, and db_point_select_rate (bench.d/db.sh).

QEL_BENCH_CONNECTIONS=${QEL_BENCH_CONNECTIONS:-64}
QEL_BENCH_SECONDS=${QEL_BENCH_SECONDS:-10}

_auth_bench_ratio() {  # <label> <limit label> <limit> <rate> <target>
  python3 - "$@" <<'PY'
import sys
label, limit_label, limit, rate, target = sys.argv[1], sys.argv[2], *map(lambda v: float(v or 0), sys.argv[3:])
ratio = rate / limit if limit else 0.0
verdict = "ok" if ratio >= target else "below target"
print(f"{limit_label}: {limit:,.0f}   {label} req/s: {rate:,.0f}   "
      f"ratio {ratio:.2f} (target >= {target:.2f}: {verdict})")
PY
}

bench_auth() {
  local url=${QEL_BENCH_URL:-http://127.0.0.1:3000} c=$QEL_BENCH_CONNECTIONS s=$QEL_BENCH_SECONDS
  local build_dir=${QEL_BENCH_BUILD_DIR:-build}
  local body='{"email":"demo@zoreziva.localhost","password":"DemoPassword1"}'
  local tmp lua wrk_out bcrypt_rate login_rate token db_rate me_rate
  tmp=$(mktemp -d /tmp/qel-bench-auth.XXXXXX)

  echo "=== sign-in: POST /api/v1/public/auth/login vs bcrypt verifications ($c connections, ${s}s)"
  bcrypt_rate=$("$build_dir/bench/bcrypt_rate" "$s") || { echo "bcrypt_rate failed" >&2; rm -rf "$tmp"; return 1; }
  lua=$tmp/login.lua
  cat >"$lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
LUA
  wrk_out=$(wrk -t4 -c"$c" -d"${s}s" --latency -s "$lua" "$url/api/v1/public/auth/login") ||
    { echo "wrk failed" >&2; rm -rf "$tmp"; return 1; }
  login_rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$wrk_out")
  echo "$wrk_out" | grep -E 'Latency|50%|90%|99%|Non-2xx' || true
  _auth_bench_ratio "POST /login" "bcrypt verifications/s" "$bcrypt_rate" "$login_rate" 0.85

  echo "=== authenticated: GET /api/v1/public/auth/me vs point selects ($c connections, ${s}s)"
  token=$(curl -fsS -H 'Content-Type: application/json' -d "$body" "$url/api/v1/public/auth/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])') ||
    { echo "demo sign-in failed" >&2; rm -rf "$tmp"; return 1; }
  db_rate=$(db_point_select_rate "$c" "$s") || { echo "sysbench failed" >&2; rm -rf "$tmp"; return 1; }
  wrk_out=$(wrk -t4 -c"$c" -d"${s}s" --latency -H "Authorization: Bearer $token" \
    "$url/api/v1/public/auth/me") || { echo "wrk failed" >&2; rm -rf "$tmp"; return 1; }
  me_rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$wrk_out")
  echo "$wrk_out" | grep -E 'Latency|50%|90%|99%|Non-2xx' || true
  _auth_bench_ratio "GET /me" "point selects/s" "$db_rate" "$me_rate" 0.35
  rm -rf "$tmp"
}
