# shellcheck shell=bash
# Slow work must not hold the server: on an instance of its own whose model (OPENAI_BASE_URL)
# accepts every call and never answers, 1,100 translations from signed-in editors are sent at
# once, and GET /health runs at 64 connections meanwhile. Lines:
#   GET /health p99 meanwhile: target < 20 ms (a request unanswered within 2 s counts as one
#   over it);
#   translations over the limits (more than QEL_BENCH_ACCOUNT_TRANSLATIONS=4 at once per
#   account, or beyond the lanes) answered 429 or 503 within 1 s: target at least all but the
#   accounts' allowance;
#   the server's threads before and during: target no growth beyond the lanes, read as at most
#   one thread per core (the widest lane, bcrypt, has as many).
# Knobs: QEL_BENCH_HELD_TRANSLATIONS=1100, QEL_BENCH_HELD_ACCOUNTS=50 (editor accounts made
# for it, the translations spread over them in turn).
# Sourced by scripts/bench, which provides run_wrk, print_figure, process_threads,
# bench_accounts, free_port, QEL_BENCH_* and the QEL_TEST_DB_* address.

# Run in the background only: the subshell becomes python, so its pid is the process to stop.
_lanes_held_py() { exec python3 "${root:-.}/scripts/lib/held_translations.py" "$@"; }

# Samples the server's threads and the calls the model holds every 0.2 s, one "threads held"
# line each, until <stop file> exists.
_lanes_sample() {  # <pid> <held file> <stop file>
  while [[ ! -e "$3" ]]; do
    echo "$(process_threads "$1") $(cat "$2" 2>/dev/null || echo 0)"
    sleep 0.2
  done
}

# First line "<rejected at once> <over the allowance> <thread growth>" for the verdicts, then
# what happened, for the reader.
_lanes_report() {  # <burst json file> <threads before> <samples file> <account allowance>
  python3 - "$@" <<'PY'
import json, sys
burst, before, samples, allowance = sys.argv[1], int(sys.argv[2] or 0), sys.argv[3], int(sys.argv[4])
text = open(burst).read().strip()
b = json.loads(text) if text else {"sent": 0, "accounts": 0, "at_once": {}, "later": {},
                                   "closed": 0, "waiting": 0}
rows = [line.split() for line in open(samples) if len(line.split()) == 2]
threads = max([int(r[0]) for r in rows] or [before])
held = max([int(r[1]) for r in rows] or [0])
rejected = b["at_once"].get("429", 0) + b["at_once"].get("503", 0)
print(rejected, max(b["sent"] - allowance, 0), threads - before)
print(f"translations sent: {b['sent']} from {b['accounts']} accounts; answered within 1 s by "
      f"status: {b['at_once'] or 'none'}; later: {b['later'] or 'none'}; closed unanswered: "
      f"{b['closed']}; still waiting at the end: {b['waiting']}; calls the model held: up to {held}")
print(f"server threads: {before} before, up to {threads} during")
PY
}

bench_lanes() {
  local tmp=$QEL_BENCH_WORK/lanes count=${QEL_BENCH_HELD_TRANSLATIONS:-1100}
  local accounts=${QEL_BENCH_HELD_ACCOUNTS:-50} per_account=${QEL_BENCH_ACCOUNT_TRANSLATIONS:-4}
  local model_pid server_pid sampler_pid burst_pid port url i before p99 bin rejected over growth
  local -a emails=()
  bin=$(realpath "${QEL_BENCH_SERVER_BIN:-build/qel-server}")
  mkdir -p "$tmp"
  echo "=== lanes: $count translations held by a model that never answers, GET /health at 64 connections meanwhile"
  mapfile -t emails < <(bench_accounts "$accounts")
  if ((${#emails[@]} != accounts)); then
    echo "lanes: the accounts were not made" >&2
    return 1
  fi

  _lanes_held_py model "$tmp/model.port" "$tmp/model.held" &
  model_pid=$!
  for ((i = 0; i < 50; i++)); do [[ -s "$tmp/model.port" ]] && break; sleep 0.1; done
  port=$(free_port)
  url=http://127.0.0.1:$port
  # Every client of the bench is 127.0.0.1; a deployment behind a proxy sees many addresses.
  (cd "$tmp" && exec env SERVER_HOST=127.0.0.1 SERVER_PORT="$port" \
    SERVER_MAX_CONNECTIONS_PER_CLIENT=4096 \
    DB_HOST="$QEL_TEST_DB_HOST" DB_PORT="$QEL_TEST_DB_PORT" DB_USER="$QEL_TEST_DB_USER" \
    DB_PASSWORD="$QEL_TEST_DB_PASSWORD" DB_NAME="$QEL_BENCH_DB_NAME" \
    AUTH_JWT_SECRET="$(openssl rand -hex 32)" AUTH_JWT_EXPIRATION=900 \
    AUTH_REFRESH_EXPIRATION=86400 EMAIL_ENABLED=false \
    OPENAI_API_KEY=sk-bench OPENAI_BASE_URL="http://127.0.0.1:$(<"$tmp/model.port")/v1/" \
    "$bin" >"$tmp/server.out" 2>"$tmp/server.err") &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do curl -fsS "$url/health" >/dev/null 2>&1 && break; sleep 0.1; done
  if ! curl -fsS "$url/health" >/dev/null 2>&1; then
    echo "lanes: the server did not come up" >&2
    tail -5 "$tmp/server.err" >&2
    kill "$model_pid" "$server_pid" 2>/dev/null
    wait "$model_pid" "$server_pid" 2>/dev/null
    return 1
  fi
  before=$(process_threads "$server_pid")

  # Held for the settling second, the /health run and a margin.
  _lanes_held_py burst "$url" DemoPassword1 "$count" $((QEL_BENCH_SECONDS + 4)) \
    "$tmp/released" "${emails[@]}" >"$tmp/burst.json" 2>"$tmp/burst.err" &
  burst_pid=$!
  for ((i = 0; i < 600; i++)); do
    [[ -e "$tmp/released" ]] && break
    kill -0 "$burst_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -e "$tmp/released" ]]; then
    sleep 1
    _lanes_sample "$server_pid" "$tmp/model.held" "$tmp/sampler.stop" >"$tmp/samples" &
    sampler_pid=$!
    run_wrk -u "$url" -c 64 -T 2 -l held /health || true
    touch "$tmp/sampler.stop"
    wait "$sampler_pid" 2>/dev/null
    wait "$burst_pid" 2>/dev/null
    # wrk leaves out what timed out: past 1% of the requests, the p99 itself is beyond 2 s.
    p99=$(awk -v p="$WRK_P99_MS" -v n="$WRK_REQUESTS" -v t="$WRK_TIMEOUTS" \
      'BEGIN { if (n + t == 0 || t * 100 > n + t) print "inf"; else print p }')
    print_figure "GET /health p99 meanwhile ($WRK_REQUESTS answers in ${QEL_BENCH_SECONDS} s$(
      ((WRK_TIMEOUTS > 0)) && echo ", $WRK_TIMEOUTS timeouts of 2 s"))" "$p99" ms "<20"
    {
      read -r rejected over growth
      cat
    } < <(_lanes_report "$tmp/burst.json" "$before" "$tmp/samples" $((accounts * per_account)))
    print_figure "translations over the limits answered 429/503 within 1 s (of $over beyond $per_account per account)" \
      "$rejected" answers ">=$over"
    print_figure "server thread growth with the translations held" "$growth" threads "<=$(nproc)"
  else
    echo "lanes: the translations were not sent" >&2
    tail -5 "$tmp/burst.err" >&2
    kill "$burst_pid" 2>/dev/null
    wait "$burst_pid" 2>/dev/null
  fi
  # The model first, so the calls the server holds fail at once and it stops quickly.
  kill "$model_pid" 2>/dev/null; wait "$model_pid" 2>/dev/null
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  return 0
}
