# shellcheck shell=bash
# Private MariaDB servers for tests, benchmarks and local runs: no systemd, no system datadir,
# loopback only. Sourced by scripts/test, scripts/run and scripts/bench.
#
#   start_mariadb <dir>   throwaway server for tests; exports QEL_TEST_DB_{HOST,PORT,USER,PASSWORD}
#   stop_mariadb
#   qel_create_database <name> [seed]   a database from db/schema.sql (+ db/seed.sql) on the
#                                       server start_mariadb started
#   start_dev_database    the server of scripts/run under var/mariadb, with schema, demo data,
#                         the demo catalogue, .env (QEL_DEV_DB_DIR and QEL_DEV_ENV_FILE put them
#                         elsewhere, for tests)
#   stop_dev_database
#   qel_env_set <file> <key> <value>   sets one key of a .env file, keeping the rest

_QEL_ROOT=${_QEL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

_qel_port_free() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

_qel_free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
}

# mariadbd refuses to run as root unless told to; otherwise it runs as the calling user.
_qel_mariadbd_user() {
  id -un
}

_qel_mariadb_install() {  # <datadir> <log>
  local datadir=$1 log=$2
  [[ -d "$datadir/mysql" ]] && return 0
  mkdir -p "$datadir"
  if ! mariadb-install-db --no-defaults --datadir="$datadir" --user="$(_qel_mariadbd_user)" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" --skip-test-db >"$log" 2>&1; then
    echo "mariadb-install-db failed; see $log" >&2
    tail -20 "$log" >&2
    return 1
  fi
}

# Starts mariadbd in the background and waits until it answers. Sets _QEL_LAUNCHED_PID.
_qel_mariadb_launch() {  # <dir> <port>
  local dir=$1 port=$2 i
  mkdir -p "$dir/tmp"
  : >"$dir/error.log"
  mariadbd --no-defaults --user="$(_qel_mariadbd_user)" \
    --datadir="$dir/data" --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
    --tmpdir="$dir/tmp" --log-error="$dir/error.log" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --max-connections=1000 --skip-log-bin --innodb-buffer-pool-size=256M \
    --innodb-flush-log-at-trx-commit=2 --table-open-cache=2000 \
    >>"$dir/error.log" 2>&1 </dev/null &
  _QEL_LAUNCHED_PID=$!
  for ((i = 0; i < 600; i++)); do
    if ! kill -0 "$_QEL_LAUNCHED_PID" 2>/dev/null; then
      return 1
    fi
    if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -u"$(id -un)" ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  kill "$_QEL_LAUNCHED_PID" 2>/dev/null || true
  return 1
}

_qel_mariadb_stop_pid() {  # <socket> <pid>
  local sock=$1 pid=$2 i
  [[ -n "$pid" ]] || return 0
  mariadb-admin --no-defaults --socket="$sock" -u"$(id -un)" shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

# Administrative statements over the private socket, where the unix user is the account.
qel_mariadb_root() {  # <socket> [mariadb args...]
  local sock=$1
  shift
  mariadb --no-defaults --socket="$sock" -u"$(id -un)" "$@"
}

start_mariadb() {
  local dir=${1:?start_mariadb needs a directory} attempt port
  dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
  _qel_mariadb_install "$dir/data" "$dir/install.log" || return 1
  for ((attempt = 0; attempt < 3; attempt++)); do
    port=$(_qel_free_port)
    if _qel_mariadb_launch "$dir" "$port"; then
      break
    fi
    port=
  done
  if [[ -z "$port" ]]; then
    echo "mariadbd did not start; see $dir/error.log" >&2
    tail -20 "$dir/error.log" >&2
    return 1
  fi
  QEL_MARIADB_DIR=$dir
  QEL_MARIADB_PID=$_QEL_LAUNCHED_PID
  QEL_MARIADB_SOCKET=$dir/mysqld.sock
  local password
  password=$(openssl rand -hex 16)
  qel_mariadb_root "$QEL_MARIADB_SOCKET" <<SQL || return 1
CREATE USER IF NOT EXISTS 'qel_test'@'127.0.0.1' IDENTIFIED BY '$password';
ALTER USER 'qel_test'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'qel_test'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  export QEL_MARIADB_DIR QEL_MARIADB_PID QEL_MARIADB_SOCKET
  export QEL_TEST_DB_HOST=127.0.0.1 QEL_TEST_DB_PORT=$port QEL_TEST_DB_USER=qel_test
  export QEL_TEST_DB_PASSWORD=$password
  echo "MariaDB for tests on 127.0.0.1:$port (pid $QEL_MARIADB_PID)"
}

stop_mariadb() {
  [[ -n "${QEL_MARIADB_PID:-}" ]] || return 0
  _qel_mariadb_stop_pid "$QEL_MARIADB_SOCKET" "$QEL_MARIADB_PID"
  unset QEL_MARIADB_PID
}

# Creates (or recreates) database <name> from db/schema.sql, with db/seed.sql when a second
# argument is given, on the server of start_mariadb, and grants it to the test user.
qel_create_database() {  # <name> [seed]
  local name=${1:?database name} seed=${2:-}
  [[ "$name" =~ ^[A-Za-z0-9_]+$ ]] || { echo "bad database name: $name" >&2; return 1; }
  qel_mariadb_root "$QEL_MARIADB_SOCKET" -e \
    "DROP DATABASE IF EXISTS \`$name\`; CREATE DATABASE \`$name\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;" || return 1
  qel_mariadb_root "$QEL_MARIADB_SOCKET" "$name" <"$_QEL_ROOT/db/schema.sql" || return 1
  if [[ -n "$seed" ]]; then
    qel_mariadb_root "$QEL_MARIADB_SOCKET" "$name" <"$_QEL_ROOT/db/seed.sql" || return 1
  fi
}

# scripts/run: a persistent private server under var/mariadb holding database qel.
start_dev_database() {
  local dir=${QEL_DEV_DB_DIR:-$_QEL_ROOT/var/mariadb} port password
  local env_file=${QEL_DEV_ENV_FILE:-$_QEL_ROOT/.env}
  mkdir -p "$dir"
  _qel_mariadb_install "$dir/data" "$dir/install.log" || return 1
  if [[ -f "$dir/port" ]]; then
    port=$(<"$dir/port")
  elif _qel_port_free 3306; then
    port=3306
  else
    port=$(_qel_free_port)
  fi
  if ! _qel_mariadb_launch "$dir" "$port"; then
    echo "mariadbd did not start on port $port; see $dir/error.log" >&2
    tail -20 "$dir/error.log" >&2
    return 1
  fi
  echo "$port" >"$dir/port"
  QEL_DEV_MARIADB_PID=$_QEL_LAUNCHED_PID
  QEL_DEV_MARIADB_SOCKET=$dir/mysqld.sock
  if [[ ! -f "$dir/password" ]]; then
    (umask 077 && openssl rand -hex 16 >"$dir/password")
  fi
  password=$(<"$dir/password")
  if [[ ! -f "$dir/loaded" ]]; then
    qel_mariadb_root "$QEL_DEV_MARIADB_SOCKET" <<SQL || return 1
CREATE DATABASE IF NOT EXISTS qel CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER IF NOT EXISTS 'qel'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON qel.* TO 'qel'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL
    qel_mariadb_root "$QEL_DEV_MARIADB_SOCKET" qel <"$_QEL_ROOT/db/schema.sql" || return 1
    qel_mariadb_root "$QEL_DEV_MARIADB_SOCKET" qel <"$_QEL_ROOT/db/seed.sql" || return 1
    touch "$dir/loaded"
  fi
  # Also for a database of an earlier run: the schema again first (it only adds missing tables).
  if [[ ! -f "$dir/catalogue-loaded" ]]; then
    qel_mariadb_root "$QEL_DEV_MARIADB_SOCKET" qel <"$_QEL_ROOT/db/schema.sql" || return 1
    qel_mariadb_root "$QEL_DEV_MARIADB_SOCKET" qel <"$_QEL_ROOT/db/demo_catalogue.sql" || return 1
    touch "$dir/catalogue-loaded"
  fi
  if [[ ! -f "$env_file" ]]; then
    (umask 077 && cat >"$env_file" <<ENV
# Development settings written by scripts/run (edit freely; it is not overwritten, except that
# every start sets APP_BASE_URL to the address it serves and the EMAIL_* keys to its mail catcher).
APP_ENVIRONMENT=development
SERVER_HOST=0.0.0.0
SERVER_PORT=3000
DB_HOST=127.0.0.1
DB_PORT=$port
DB_USER=qel
DB_PASSWORD=$password
DB_NAME=qel
AUTH_JWT_SECRET=$(openssl rand -hex 32)
AUTH_JWT_EXPIRATION=900
AUTH_REFRESH_EXPIRATION=604800
ENV
    )
    echo "wrote $env_file with development settings"
  fi
  export QEL_DEV_MARIADB_PID QEL_DEV_MARIADB_SOCKET
  echo "MariaDB for development on 127.0.0.1:$port (data in $dir)"
}

# Sets <key> in the .env <file>: its first line for the key replaced, later ones dropped, or the
# line added at the end; the file is rewritten only when that changes it.
qel_env_set() {  # <file> <key> <value>
  local file=$1 key=$2 value=$3 tmp
  [[ "$key" =~ ^[A-Z_][A-Z0-9_]*$ ]] || { echo "qel_env_set: bad key $key" >&2; return 1; }
  tmp=$(mktemp "$file.XXXXXX")
  KEY=$key VALUE=$value awk '
    BEGIN { k = ENVIRON["KEY"]; v = ENVIRON["VALUE"]; done = 0 }
    {
      line = $0
      sub(/^[ \t]*(export[ \t]+)?/, "", line)
      if (index(line, k "=") == 1) { if (!done) print k "=" v; done = 1; next }
      print
    }
    END { if (!done) print k "=" v }' "$file" >"$tmp"
  if cmp -s "$tmp" "$file"; then
    rm -f "$tmp"
    return 0
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  echo "set $key in $file"
}

stop_dev_database() {
  [[ -n "${QEL_DEV_MARIADB_PID:-}" ]] || return 0
  _qel_mariadb_stop_pid "$QEL_DEV_MARIADB_SOCKET" "$QEL_DEV_MARIADB_PID"
  unset QEL_DEV_MARIADB_PID
}
