# shellcheck shell=bash
# Benchmark of sign-in and of an authenticated request:
#   POST /api/v1/public/auth/login from one client address (an office behind one NAT) with the
#   sign-in limits at their defaults, 50 editor accounts in turn, at each connection count of
#   QEL_BENCH_CONNECTION_LIST, beside the machine's bcrypt rate (cost-10 verifications per
#   second on all cores, bench/bcrypt_rate): target >= 0.9, no answer other than 200, and at
#   256 connections and more p99 < 1500 ms (the queue of bcrypt, nothing else); with the peers,
#   the same sign-ins on each of them ("us / Fastify" >= 1.1, "us / Go" >= 2);
#   GET /api/v1/public/auth/me with a valid token (token check, the language and the account:
#   two statements) beside the database's point-select rate ÷ 2 at the same concurrency, at each
#   connection count: target >= 0.6, p99 at 256 connections <= 15 ms.
# Sourced by scripts/bench, which provides run_wrk, print_ratio, db_endpoint_lines,
# bench_accounts and bench_curl, with the server listening at QEL_BENCH_URL with the demo data
# loaded.

_auth_bench_login='{"email":"demo@zoreziva.localhost","password":"DemoPassword1"}'

# Sign-ins in turn over the accounts, as the people of one office sign in.
_auth_bench_login_lua() {  # <lua file> <email>...
  local out=$1 e
  shift
  {
    echo 'local bodies = {'
    for e in "$@"; do
      printf '  [[{"email":"%s","password":"DemoPassword1"}]],\n' "$e"
    done
    echo '}'
    echo 'local next_body = 0'
    echo 'request = function()'
    echo '  next_body = next_body % #bodies + 1'
    echo '  wrk.body = bodies[next_body]'
    echo '  return wrk.format()'
    echo 'end'
  } >"$out"
}

bench_auth() {
  local build_dir=${QEL_BENCH_BUILD_DIR:-build} bcrypt_rate token lua=$QEL_BENCH_WORK/login.lua c
  local -a emails=()
  echo "=== sign-in from one address, limits at their defaults: POST /api/v1/public/auth/login vs bcrypt verifications (${QEL_BENCH_SECONDS}s each)"
  mapfile -t emails < <(bench_accounts 50)
  ((${#emails[@]} > 0)) || { echo "the sign-in accounts were not made" >&2; return 1; }
  _auth_bench_login_lua "$lua" "${emails[@]}"
  bcrypt_rate=$("$build_dir/bench/bcrypt_rate" "$QEL_BENCH_SECONDS") ||
    { echo "bcrypt_rate failed" >&2; return 1; }
  for c in $QEL_BENCH_CONNECTION_LIST; do
    run_wrk -c "$c" -T 30 -m POST -H "Content-Type: application/json" -s "$lua" \
      -l "${#emails[@]} accounts" /api/v1/public/auth/login || return 1
    print_ratio "POST /api/v1/public/auth/login c=$c" "$WRK_OK_RPS" "$bcrypt_rate" \
      "bcrypt verifications ($(printf "%'.0f" "$bcrypt_rate")/s on all cores)" 0.9
    print_figure "POST /api/v1/public/auth/login c=$c answers other than 200 (and time-outs)" \
      "$((WRK_NON2XX + WRK_TIMEOUTS))" answers "<=0"
    if ((c >= 256)); then
      print_figure "POST /api/v1/public/auth/login c=$c p99" "$WRK_P99_MS" ms "<1500"
      # On a machine whose bcrypt rate is low the queue alone takes longer than 1.5 s: the p99
      # beside the time c sign-ins take at that rate tells the queue from any other wait.
      print_ratio "POST /api/v1/public/auth/login c=$c p99" "$WRK_P99_MS" \
        "$(awk -v c="$c" -v r="$bcrypt_rate" 'BEGIN { printf "%.1f", (r > 0 ? 1000 * c / r : 0) }')" \
        "the time of $c bcrypt verifications at that rate" "<=1.5"
    fi
    # The same sign-ins on each peer (they share the bench database and its accounts).
    peer_lines "POST /api/v1/public/auth/login c=$c" 1.1 2 -c "$c" -T 30 -m POST \
      -H "Content-Type: application/json" -s "$lua" /api/v1/public/auth/login || return 1
  done

  echo "=== authenticated: GET /api/v1/public/auth/me vs point selects (${QEL_BENCH_SECONDS}s each)"
  db_endpoint_lines "GET /api/v1/public/auth/me" 2 0.6 -A /api/v1/public/auth/me
}
