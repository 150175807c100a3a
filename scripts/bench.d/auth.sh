# shellcheck shell=bash
# Benchmark of sign-in and of an authenticated request:
#   POST /api/v1/public/auth/login with 50 editor accounts in turn beside the machine's bcrypt
#   rate (cost-10 verifications per second on all cores, bench/bcrypt_rate): target >= 0.9;
#   GET /api/v1/public/auth/me with a valid token (token check, the language and the account:
#   two statements) beside the database's point-select rate ÷ 2 at the same concurrency, at each
#   connection count: target >= 0.6, p99 at 256 connections <= 15 ms.
# Sourced by scripts/bench, which provides run_wrk, print_ratio, db_endpoint_lines,
# bench_accounts and bench_curl, with the server listening at QEL_BENCH_URL with the demo data
# loaded.

_auth_bench_login='{"email":"demo@zoreziva.localhost","password":"DemoPassword1"}'

# Sign-ins in turn over the accounts, so the line measures signing in rather than the limit of
# sign-ins in progress per account (ten by default), which one account at 64 connections meets.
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
  local build_dir=${QEL_BENCH_BUILD_DIR:-build} bcrypt_rate token lua=$QEL_BENCH_WORK/login.lua
  local -a emails=()
  echo "=== sign-in: POST /api/v1/public/auth/login vs bcrypt verifications ($QEL_BENCH_CONNECTIONS connections, ${QEL_BENCH_SECONDS}s)"
  mapfile -t emails < <(bench_accounts 50)
  ((${#emails[@]} > 0)) || { echo "the sign-in accounts were not made" >&2; return 1; }
  _auth_bench_login_lua "$lua" "${emails[@]}"
  bcrypt_rate=$("$build_dir/bench/bcrypt_rate" "$QEL_BENCH_SECONDS") ||
    { echo "bcrypt_rate failed" >&2; return 1; }
  run_wrk -m POST -H "Content-Type: application/json" -s "$lua" \
    -l "${#emails[@]} accounts" /api/v1/public/auth/login || return 1
  print_ratio "POST /api/v1/public/auth/login c=$QEL_BENCH_CONNECTIONS" "$WRK_OK_RPS" "$bcrypt_rate" \
    "bcrypt verifications ($(printf "%'.0f" "$bcrypt_rate")/s on all cores)" 0.9

  echo "=== authenticated: GET /api/v1/public/auth/me vs point selects (${QEL_BENCH_SECONDS}s each)"
  db_endpoint_lines "GET /api/v1/public/auth/me" 2 0.6 -A /api/v1/public/auth/me
}
