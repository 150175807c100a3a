# shellcheck shell=bash
# The test SMTP server (tests/support/smtp_server.py on aiosmtpd): plain SMTP with AUTH PLAIN on a
# free loopback port. Sourced by scripts/test; start_smtp exports where it is and stop_smtp ends it.

_smtp_pid=""

# start_smtp <dir>: mails land in <dir>/mail; exports QEL_TEST_SMTP_{HOST,PORT,USER,PASSWORD,MAILDIR}.
start_smtp() {
  local dir=$1
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$dir/mail"
  local user=qel-test password
  password=$(openssl rand -hex 12)
  /usr/bin/python3 "$root/tests/support/smtp_server.py" --host 127.0.0.1 --port 0 \
    --maildir "$dir/mail" --user "$user" --password "$password" \
    >"$dir/stdout" 2>"$dir/stderr" &
  _smtp_pid=$!
  local port="" i
  for ((i = 0; i < 100; i++)); do
    port=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$dir/stdout" 2>/dev/null || true)
    [[ -n "$port" ]] && break
    if ! kill -0 "$_smtp_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [[ -z "$port" ]]; then
    echo "start_smtp: the test SMTP server did not start" >&2
    cat "$dir/stderr" >&2 || true
    stop_smtp
    return 1
  fi
  export QEL_TEST_SMTP_HOST=127.0.0.1
  export QEL_TEST_SMTP_PORT=$port
  export QEL_TEST_SMTP_USER=$user
  export QEL_TEST_SMTP_PASSWORD=$password
  export QEL_TEST_SMTP_MAILDIR=$dir/mail
  echo "start_smtp: listening on 127.0.0.1:$port"
}

stop_smtp() {
  if [[ -n "$_smtp_pid" ]]; then
    kill "$_smtp_pid" 2>/dev/null || true
    wait "$_smtp_pid" 2>/dev/null || true
    _smtp_pid=""
  fi
}

# The mail catcher of scripts/run: the same server on loopback, every mail kept as NNNN.eml in
# <maildir> and announced on this shell's standard error (to, subject, links). Its port (2525
# when free) and password stay in <maildir>/.catcher between runs, so the .env keeps its values.
# Exports QEL_MAIL_CATCHER_{PORT,USER,PASSWORD}.
_mail_catcher_pid=""

start_mail_catcher() {  # <maildir>
  local maildir=${1:?start_mail_catcher needs a directory}
  local root state port="" password user=qel-dev i
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  state=$maildir/.catcher
  mkdir -p "$state"
  if [[ ! -f "$state/password" ]]; then
    (umask 077 && openssl rand -hex 12 >"$state/password")
  fi
  password=$(<"$state/password")
  local wanted=2525
  [[ -f "$state/port" ]] && wanted=$(<"$state/port")
  for candidate in "$wanted" 0; do
    : >"$state/stdout"
    /usr/bin/python3 "$root/tests/support/smtp_server.py" --host 127.0.0.1 --port "$candidate" \
      --maildir "$maildir" --user "$user" --password "$password" --announce --die-with-parent \
      >"$state/stdout" &
    _mail_catcher_pid=$!
    for ((i = 0; i < 100; i++)); do
      port=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$state/stdout" 2>/dev/null || true)
      [[ -n "$port" ]] && break
      kill -0 "$_mail_catcher_pid" 2>/dev/null || break
      sleep 0.1
    done
    [[ -n "$port" ]] && break
    wait "$_mail_catcher_pid" 2>/dev/null || true  # the port was taken: any free one then
    _mail_catcher_pid=""
  done
  if [[ -z "$port" ]]; then
    echo "start_mail_catcher: the mail catcher did not start" >&2
    stop_mail_catcher
    return 1
  fi
  echo "$port" >"$state/port"
  export QEL_MAIL_CATCHER_PORT=$port QEL_MAIL_CATCHER_USER=$user QEL_MAIL_CATCHER_PASSWORD=$password
  echo "Mail catcher on 127.0.0.1:$port: mails are kept in $maildir and shown here"
}

stop_mail_catcher() {
  if [[ -n "$_mail_catcher_pid" ]]; then
    kill "$_mail_catcher_pid" 2>/dev/null || true
    wait "$_mail_catcher_pid" 2>/dev/null || true
    _mail_catcher_pid=""
  fi
}
