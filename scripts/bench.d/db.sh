# shellcheck shell=bash
# Benchmark of the database path: the server's GET /health (every request resolves its language
# in the database) beside the database's own point-select rate over TCP at the same concurrency.
# Sourced by scripts/bench after scripts/lib/*.sh; needs start_mariadb to have run (QEL_TEST_DB_*)
# and the server listening at QEL_BENCH_URL (default http://127.0.0.1:3000).

QEL_BENCH_CONNECTIONS=${QEL_BENCH_CONNECTIONS:-64}
QEL_BENCH_SECONDS=${QEL_BENCH_SECONDS:-10}

# Point selects per second over TCP: sysbench oltp_point_select on a throwaway database.
if ! declare -F db_point_select_rate >/dev/null; then
  db_point_select_rate() {  # [connections] [seconds]
    local threads=${1:-$QEL_BENCH_CONNECTIONS} seconds=${2:-$QEL_BENCH_SECONDS}
    local -a args=(oltp_point_select --db-driver=mysql --mysql-host="$QEL_TEST_DB_HOST"
      --mysql-port="$QEL_TEST_DB_PORT" --mysql-user="$QEL_TEST_DB_USER"
      --mysql-password="$QEL_TEST_DB_PASSWORD" --mysql-db=qel_sbtest --tables=1
      --table-size=10000)
    qel_mariadb_root "$QEL_MARIADB_SOCKET" -e \
      "DROP DATABASE IF EXISTS qel_sbtest; CREATE DATABASE qel_sbtest" || return 1
    sysbench "${args[@]}" prepare >/dev/null || return 1
    sysbench "${args[@]}" --threads="$threads" --time="$seconds" run |
      sed -n 's/.*queries: *[0-9]* *(\([0-9.]*\) per sec.).*/\1/p'
    qel_mariadb_root "$QEL_MARIADB_SOCKET" -e "DROP DATABASE IF EXISTS qel_sbtest" || true
  }
fi

bench_db() {
  local url=${QEL_BENCH_URL:-http://127.0.0.1:3000} c=$QEL_BENCH_CONNECTIONS s=$QEL_BENCH_SECONDS
  local db_rate health_rate wrk_out
  echo "=== database path: GET /health vs point selects ($c connections, ${s}s each)"
  db_rate=$(db_point_select_rate "$c" "$s") || { echo "sysbench failed" >&2; return 1; }
  wrk_out=$(wrk -t4 -c"$c" -d"${s}s" --latency "$url/health") || { echo "wrk failed" >&2; return 1; }
  health_rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$wrk_out")
  echo "$wrk_out" | grep -E 'Latency|50%|90%|99%|Non-2xx' || true
  python3 - "$db_rate" "$health_rate" <<'PY'
import sys
db, health = float(sys.argv[1] or 0), float(sys.argv[2] or 0)
ratio = health / db if db else 0.0
verdict = "ok" if ratio >= 0.7 else "below target"
print(f"point selects/s: {db:,.0f}   GET /health req/s: {health:,.0f}   "
      f"ratio {ratio:.2f} (target >= 0.70: {verdict})")
PY
}
