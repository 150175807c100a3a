# shellcheck shell=bash
# The front-end's tests: Vitest, then Playwright in Debian's Chromium against build/qel-server
# on a database of its own (schema, seed, a right-to-left test language, accounts to administer,
# products to search and edit) on the MariaDB of start_mariadb, the SMTP server of start_smtp, and
# loopback fakes of Google and the model.
# Sourced by scripts/test. Screenshots land in build/e2e-screenshots/.

run_frontend_tests() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  echo "=== front-end unit tests (Vitest)"
  (cd "$root/frontend" && npx vitest run) || return 1
  echo "=== front-end browser tests (Playwright, $(chromium --version 2>/dev/null | head -1))"
  qel_create_database qel_e2e seed || return 1
  qel_mariadb_root "$QEL_MARIADB_SOCKET" qel_e2e <"$root/frontend/e2e/rtl-language.sql" || return 1
  qel_mariadb_root "$QEL_MARIADB_SOCKET" qel_e2e <"$root/frontend/e2e/admin-accounts.sql" || return 1
  qel_mariadb_root "$QEL_MARIADB_SOCKET" qel_e2e <"$root/frontend/e2e/catalogue-products.sql" || return 1
  rm -rf "$root/build/e2e-screenshots"
  (
    cd "$root/frontend" &&
      PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 QEL_E2E_DB_NAME=qel_e2e \
        QEL_E2E_SCREENSHOTS="$root/build/e2e-screenshots" QEL_E2E_LOGS="$root/build/e2e-logs" \
        QEL_E2E_OUTPUT="$root/build/e2e-results" npx playwright test
  ) || return 1
  echo "screenshots: $root/build/e2e-screenshots"
}
