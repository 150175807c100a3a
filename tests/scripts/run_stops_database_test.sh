#!/usr/bin/env bash
# scripts/run stopped by SIGTERM, or by Ctrl-C (SIGINT to its whole process group), stops its
# server, then its database, and ends. A stand-in server keeps it quick.
set -euo pipefail
set -m  # each background job its own process group, with SIGINT not ignored
cd "$(dirname "$0")/../.."

work=$(mktemp -d /tmp/qel-run-test.XXXXXX)
run_pid=
cleanup() {
  [[ -n "$run_pid" ]] && kill -KILL -- "-$run_pid" 2>/dev/null || true
  if [[ -f "$work/mariadb/mysqld.pid" ]]; then kill -KILL "$(<"$work/mariadb/mysqld.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export QEL_SKIP_SETUP=1 QEL_DEV_DB_DIR=$work/mariadb QEL_DEV_ENV_FILE=$work/.env QEL_DEV_MAIL_DIR=$work/mail
export QEL_RUN_SERVER=$work/server
cat >"$work/server" <<'SERVER'
#!/usr/bin/env bash
trap 'echo "server stopped"; exit 0' TERM
echo "server up"
while true; do sleep 0.1; done
SERVER
chmod +x "$work/server"
mkdir -p "$work/mariadb"
# A port of our own rather than 3306, which another run may hold.
python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
  >"$work/mariadb/port"

fail() { echo "run_stops_database: $*" >&2; cat "$log" >&2; exit 1; }

for how in TERM INT-group; do
  log=$work/run-$how.log
  # A shell started in the background by a non-interactive one inherits SIGINT ignored, and bash
  # cannot trap a signal ignored at its start: give scripts/run the default, as a terminal does.
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' \
    scripts/run >"$log" 2>&1 &
  run_pid=$!
  for ((i = 0; i < 600; i++)); do
    grep -q "server up" "$log" && break
    kill -0 "$run_pid" 2>/dev/null || fail "$how: scripts/run ended before the server started"
    sleep 0.1
  done
  grep -q "server up" "$log" || fail "$how: the server did not start"
  db_pid=$(<"$work/mariadb/mysqld.pid")
  kill -0 "$db_pid" || fail "$how: no database running"

  case $how in
    TERM) kill -TERM "$run_pid" ;;
    INT-group) kill -INT -- "-$run_pid" ;;  # what Ctrl-C in a terminal does
  esac
  # Generous: stopping MariaDB on a loaded machine can take a while.
  for ((i = 0; i < 900; i++)); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$run_pid" 2>/dev/null && fail "$how: scripts/run still running 90 s after the signal"
  status=0
  wait "$run_pid" || status=$?
  run_pid=
  ((status == 0)) || fail "$how: exit status $status"
  grep -q "server stopped" "$log" || fail "$how: the server was not stopped"
  kill -0 "$db_pid" 2>/dev/null && fail "$how: the database is still running"
  [[ -f "$work/.env" ]] || fail "$how: the development .env was not written where asked"
  echo "run_stops_database ($how): ok"
done
