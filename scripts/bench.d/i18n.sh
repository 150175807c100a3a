# shellcheck shell=bash
# Benchmark of the language endpoints beside the database's point-select rate at the same
# concurrency, at each connection count (every request also resolves its language: one
# prepared select):
#   GET /api/v1/translations (the whole demo dictionary, no lookup query of its own): >= 0.5;
#   GET /api/v1/langs (one more select for the active languages), against point selects ÷ 2:
#   >= 0.6; both with p99 at 256 connections <= 15 ms.
# Sourced by scripts/bench, which provides db_endpoint_lines and bench_curl, with the server
# listening at QEL_BENCH_URL with the demo data loaded.

bench_i18n() {
  local size
  echo "=== languages: GET /api/v1/translations and /api/v1/langs vs point selects (${QEL_BENCH_SECONDS}s each)"
  size=$(bench_curl GET /api/v1/translations -f | wc -c) || { echo "translations failed" >&2; return 1; }
  echo "whole dictionary: $size bytes"
  db_endpoint_lines "GET /api/v1/translations" 1 0.5 -F 1.5 /api/v1/translations || return 1
  db_endpoint_lines "GET /api/v1/langs" 2 0.6 /api/v1/langs
}
