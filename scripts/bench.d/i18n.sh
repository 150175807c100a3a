# shellcheck shell=bash
# Benchmark of the language endpoints beside the database's point-select rate at the same
# concurrency (every request also resolves its language: one prepared select):
#   GET /api/v1/translations (the whole demo dictionary, no lookup query of its own): >= 0.60;
#   GET /api/v1/langs (one more select for the active languages): >= 0.35.
# Sourced by scripts/bench after scripts/lib/*.sh and the other bench.d files; needs the server
# listening at QEL_BENCH_URL with the demo data loaded, and db_point_select_rate (bench.d/db.sh).

QEL_BENCH_CONNECTIONS=${QEL_BENCH_CONNECTIONS:-64}
QEL_BENCH_SECONDS=${QEL_BENCH_SECONDS:-10}

_i18n_bench_ratio() {  # <label> <limit> <rate> <target>
  python3 - "$@" <<'PY'
import sys
label, limit, rate, target = sys.argv[1], *map(lambda v: float(v or 0), sys.argv[2:])
ratio = rate / limit if limit else 0.0
verdict = "ok" if ratio >= target else "below target"
print(f"point selects/s: {limit:,.0f}   {label} req/s: {rate:,.0f}   "
      f"ratio {ratio:.2f} (target >= {target:.2f}: {verdict})")
PY
}

_i18n_bench_one() {  # <url> <label> <db rate> <target>
  local url=$1 label=$2 db_rate=$3 target=$4 wrk_out rate
  local c=$QEL_BENCH_CONNECTIONS s=$QEL_BENCH_SECONDS
  # A wrong answer must not pass for a fast one.
  curl -fsS -o /dev/null "$url" || { echo "$label does not answer 200" >&2; return 1; }
  wrk_out=$(wrk -t4 -c"$c" -d"${s}s" --latency "$url") || { echo "wrk failed" >&2; return 1; }
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$wrk_out")
  echo "$wrk_out" | grep -E 'Latency|50%|90%|99%|Non-2xx' || true
  _i18n_bench_ratio "$label" "$db_rate" "$rate" "$target"
}

bench_i18n() {
  local url=${QEL_BENCH_URL:-http://127.0.0.1:3000} c=$QEL_BENCH_CONNECTIONS s=$QEL_BENCH_SECONDS
  local db_rate size
  echo "=== languages: GET /api/v1/translations and /api/v1/langs vs point selects ($c connections, ${s}s each)"
  size=$(curl -fsS "$url/api/v1/translations" | wc -c) || { echo "translations failed" >&2; return 1; }
  echo "whole dictionary: $size bytes"
  db_rate=$(db_point_select_rate "$c" "$s") || { echo "sysbench failed" >&2; return 1; }
  _i18n_bench_one "$url/api/v1/translations" "GET /translations" "$db_rate" 0.60 || return 1
  _i18n_bench_one "$url/api/v1/langs" "GET /langs" "$db_rate" 0.35
}
