# shellcheck shell=bash
# Benchmark of the database path: the server's GET /health (every request resolves its language
# in the database: one statement) beside the database's own point-select rate over TCP at the
# same concurrency, at each connection count (target >= 0.6; p99 at 256 connections <= 15 ms);
# and on one connection, the time of one /health against the time of one point select on one
# thread (target <= 2x).
# Sourced by scripts/bench, which provides run_wrk, db_endpoint_lines, print_ratio and the
# point-select helpers, with the server listening at QEL_BENCH_URL.

bench_db() {
  local ps_ms health_ms
  echo "=== database path: GET /health vs point selects (${QEL_BENCH_SECONDS}s each)"
  db_endpoint_lines "GET /health" 1 0.6 -F 1.5 /health || return 1

  ps_ms=$(db_point_select_latency_ms) || { echo "sysbench failed" >&2; return 1; }
  run_wrk -c 1 /health || return 1
  # No answer at all reads as an endless request.
  health_ms=$(awk -v r="$WRK_OK_RPS" 'BEGIN { if (r > 0) printf "%.4f", 1000 / r; else print "inf" }')
  print_ratio "one connection: GET /health $health_ms ms each vs one point select on one thread $ps_ms ms" \
    "$health_ms" "$ps_ms" "the point select" "<=2"
}
