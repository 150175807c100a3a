#!/usr/bin/env bash
# scripts/run with the real server: a registration's mail reaches its catcher, is kept under the
# mail folder and announced on the terminal with its link, which leads to the served address and
# completes the account; a .env of an earlier run (mail off, no APP_BASE_URL) is mended for those
# keys and keeps the others; the demo catalogue is there.
set -euo pipefail
set -m  # scripts/run and its children in a process group of their own
cd "$(dirname "$0")/../.."

[[ -x build/qel-server ]] || { echo "run_mail: build/qel-server is missing (scripts/setup)" >&2; exit 1; }
work=$(mktemp -d /tmp/qel-run-mail-test.XXXXXX)
run_pid=
cleanup() {
  [[ -n "$run_pid" ]] && kill -KILL -- "-$run_pid" 2>/dev/null || true
  if [[ -f "$work/mariadb/mysqld.pid" ]]; then kill -KILL "$(<"$work/mariadb/mysqld.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
export QEL_SKIP_SETUP=1 QEL_DEV_DB_DIR=$work/mariadb QEL_DEV_ENV_FILE=$work/.env
export QEL_DEV_MAIL_DIR=$work/mail SERVER_PORT
SERVER_PORT=$(free_port)
mkdir -p "$work/mariadb" "$work/mail/.catcher"
free_port >"$work/mariadb/port"  # ports of our own: another run may hold 3306 and 2525
free_port >"$work/mail/.catcher/port"
base=http://localhost:$SERVER_PORT

fail() { echo "run_mail: $*" >&2; cat "$log" >&2; exit 1; }

start_run() {
  log=$work/run-$1.log
  scripts/run >"$log" 2>&1 &
  run_pid=$!
  for ((i = 0; i < 600; i++)); do
    grep -q "Starting server" "$log" && return 0
    kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended before the server started"
    sleep 0.1
  done
  fail "the server did not start"
}

stop_run() {
  kill -TERM "$run_pid"
  for ((i = 0; i < 900; i++)); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$run_pid" || fail "scripts/run ended with status $?"
  run_pid=
}

# The first run writes the .env; turn it into one of an earlier run: mail off, no base URL.
start_run first
stop_run
sed -i '/^APP_BASE_URL=/d; /^EMAIL_/d' "$work/.env"
echo "EMAIL_ENABLED=false" >>"$work/.env"
echo "# a line of my own" >>"$work/.env"

start_run second
email="ada.$$@example.com"
status=$(curl -s -o "$work/register.json" -w '%{http_code}' -H 'Content-Type: application/json' \
  -H 'Accept-Language: en' -d "{\"email\":\"$email\",\"password\":\"FirstVisit2027\",\"confirm_password\":\"FirstVisit2027\",\"first_name\":\"Ada\",\"last_name\":\"Nowak\",\"lang\":\"en\"}" \
  "$base/api/v1/public/auth/register")
[[ "$status" == 201 ]] || fail "registration answered $status: $(<"$work/register.json")"
line=
for ((i = 0; i < 300; i++)); do
  line=$(grep -m1 "^mail to $email | " "$log" || true)
  [[ -n "$line" ]] && break
  sleep 0.1
done
[[ -n "$line" ]] || fail "no mail announced for $email"
[[ "$line" == *"| Confirm your email address |"* ]] || fail "subject missing: $line"
link=$(grep -o "$base/en/verify-email?token=[0-9a-f]*" <<<"$line" | head -1)
[[ -n "$link" ]] || fail "no link to $base in: $line"
ls "$work/mail"/*.eml >/dev/null 2>&1 || fail "no mail kept in $work/mail"
python3 - "$work/mail/0001.eml" "$link" <<'PY' || fail "the kept mail does not hold the link"
import email, email.policy, sys
body = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=email.policy.default).get_body(("html",))
sys.exit(0 if sys.argv[2] in body.get_content() else 1)
PY

# The link's page completes the registration with its token and signs in.
token=${link#*token=}
status=$(curl -s -o "$work/complete.json" -D "$work/complete.headers" -w '%{http_code}' \
  -H 'Content-Type: application/json' -d "{\"token\":\"$token\"}" \
  "$base/api/v1/public/auth/complete-registration")
[[ "$status" == 201 ]] || fail "completion answered $status: $(<"$work/complete.json")"
grep -qi '^set-cookie: access_token=' "$work/complete.headers" || fail "not signed in"
page=$(curl -s -o /dev/null -w '%{http_code}' "$link")
[[ "$page" == 200 ]] || fail "the link's page answered $page"

# The .env: the mail keys and the base URL set once each, the rest kept.
for want in "APP_BASE_URL=$base" "EMAIL_ENABLED=true" "EMAIL_SMTP_HOST=127.0.0.1" \
    "EMAIL_SMTP_PORT=$(<"$work/mail/.catcher/port")" "# a line of my own" "DB_NAME=qel"; do
  [[ $(grep -cxF -- "$want" "$work/.env") == 1 ]] || fail ".env lacks '$want' once: $(grep -v PASSWORD "$work/.env")"
done
[[ $(grep -c '^EMAIL_ENABLED=' "$work/.env") == 1 ]] || fail "EMAIL_ENABLED twice in .env"

# The demo catalogue: 40 products, 4 of them only in Polish.
count() {
  mariadb --no-defaults --socket="$work/mariadb/mysqld.sock" -u"$(id -un)" -N qel -e "$1"
}
[[ $(count "SELECT COUNT(DISTINCT id_product) FROM ps_product_lang WHERE id_product BETWEEN 3 AND 42") == 40 ]] ||
  fail "the demo catalogue is not loaded"
[[ $(count "SELECT COUNT(*) FROM ps_product_lang p WHERE id_lang = 1 AND id_product BETWEEN 3 AND 42 AND NOT EXISTS (SELECT 1 FROM ps_product_lang e WHERE e.id_product = p.id_product AND e.id_lang = 2)") == 4 ]] ||
  fail "not 4 products only in Polish"
stop_run
if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' \
    "$(<"$work/mail/.catcher/port")" 2>/dev/null; then
  fail "the mail catcher still listens after scripts/run ended"
fi
echo "run_mail: ok"
