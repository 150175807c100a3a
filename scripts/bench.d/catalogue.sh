# shellcheck shell=bash
# Benchmark of the catalogue's coverage and product lists on a shop of 100,000 products in
# 4 languages (a database of its own, dropped at the end, and a server instance on it):
#   GET catalogue/coverage (the four counts of each of the three target languages; alone and
#   with saves beside it) and
#   GET catalogue/products by state (missing, out of date, draft, all; a page of 50), each at
#   16 connections: p99 under 200 ms.
# The shop: Polish texts of every product; English, German and Czech for nine in ten (each
# language misses another tenth); the basis of every target as a save records it, with every
# 20th product's source changed since; the stored digests of every text; a thousand English
# drafts waiting. Made by the database itself (sequence engine) in a few seconds.
# Sourced by scripts/bench, which provides run_wrk, QEL_BENCH_*, the QEL_TEST_DB_* address and
# QEL_MARIADB_SOCKET. Only loopback addresses are used.

_catalogue_db=qel_bench_catalogue

_catalogue_fixture() {
  qel_create_database "$_catalogue_db" seed || return 1
  qel_mariadb_root "$QEL_MARIADB_SOCKET" "$_catalogue_db" <<'SQL'
INSERT INTO qel_language (id, created_at, name, iso_code, lang_code, date_format,
  date_format_short, rtl, is_default, active, flag) VALUES
  (3, NOW(3), 'Deutsch', 'de', 'de-DE', 'd.m.Y H:i:s', 'd.m.Y', 0, 0, 1, 'de'),
  (4, NOW(3), 'Čeština', 'cs', 'cs-CZ', 'd.m.Y H:i:s', 'd.m.Y', 0, 0, 1, 'cz');
INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short,
  link_rewrite, meta_description, meta_keywords, meta_title, name, available_now,
  available_later, delivery_in_stock, delivery_out_stock, `usage`)
SELECT 1000000 + p.seq, 1, l.seq,
  CONCAT('<p>', REPEAT('Opis produktu z kamionki, szkliwiony ręcznie. ', 8), '</p>'),
  '<p>Krótki opis produktu.</p>', CONCAT('produkt-', p.seq), 'Opis meta produktu', 'kubek',
  'Tytuł', CONCAT(ELT(1 + p.seq % 8, 'Kubek', 'Talerz', 'Miska', 'Łyżka', 'Dzbanek',
    'Szklanka', 'Widelec', 'Czajnik'), ' ', l.seq, '-', p.seq),
  'Dostępny', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>'
FROM seq_1_to_100000 p CROSS JOIN seq_1_to_4 l
WHERE l.seq = 1 OR p.seq % 10 <> l.seq;
INSERT INTO qel_product_text_basis (id_product, id_shop, id_lang, source_lang, source_digest,
  saved_at)
SELECT t.id_product, 1, t.id_lang, 1,
  IF(t.id_product % 20 = 0, REPEAT('0', 32), MD5(CONCAT_WS(CHAR(31 USING utf8mb4),
    COALESCE(s.description, ''), COALESCE(s.description_short, ''),
    COALESCE(s.meta_description, ''), COALESCE(s.meta_title, ''), COALESCE(s.name, ''),
    COALESCE(s.available_now, ''), COALESCE(s.available_later, ''), COALESCE(s.`usage`, '')))),
  NOW(3)
FROM ps_product_lang t JOIN ps_product_lang s ON s.id_product = t.id_product AND s.id_shop = 1
  AND s.id_lang = 1
WHERE t.id_shop = 1 AND t.id_lang IN (2, 3, 4) AND t.id_product > 1000000;
-- The digests the server keeps of every text, as its rounds leave them; one of each kind left
-- for the start-up round to mend, so its end can be seen in the server's log.
INSERT INTO qel_product_text_digest (id_product, id_shop, id_lang, digest)
SELECT p.id_product, p.id_shop, p.id_lang, MD5(CONCAT_WS(CHAR(31 USING utf8mb4),
    COALESCE(p.description, ''), COALESCE(p.description_short, ''),
    COALESCE(p.meta_description, ''), COALESCE(p.meta_title, ''), COALESCE(p.name, ''),
    COALESCE(p.available_now, ''), COALESCE(p.available_later, ''), COALESCE(p.`usage`, '')))
FROM ps_product_lang p WHERE p.id_shop = 1 AND p.id_product > 1000000;
UPDATE qel_product_text_digest SET digest = REPEAT('0', 32) WHERE id_product = 1000001 AND
  id_lang = 1;
DELETE FROM qel_product_text_basis WHERE id_product = 1000001 AND id_lang = 2;
INSERT INTO qel_translation_drafts (job_id, id_product, id_shop, id_lang, source_lang,
  source_digest, texts, target_tag, flagged, state, created_by, created_at)
SELECT NULL, 1000000 + seq * 100, 1, 2, 1, REPEAT('0', 32), '{"name": "Mug"}', NULL, 0,
  'pending', 1, NOW(3) FROM seq_1_to_1000;
SQL
}

_catalogue_p99_line() {  # <label>: after a run_wrk
  python3 - "$1" "$WRK_P99_MS" "${WRK_NON2XX:-0}" "$WRK_RPS" "${WRK_REQUESTS:-0}" <<'PY'
import sys
label, p99, non2xx, rps = sys.argv[1], float(sys.argv[2] or 0), int(sys.argv[3]), float(sys.argv[4] or 0)
answered = int(sys.argv[5] or 0)
if answered == 0:
    print(f"  {label}: no answer within the run (target p99 < 200 ms: above target)")
else:
    verdict = "ok" if p99 < 200 and non2xx == 0 else "above target"
    print(f"  {label}: p99 {p99:.1f} ms, {rps:.1f} req/s, {answered} answers "
          f"(target p99 < 200 ms: {verdict}), non-2xx {non2xx}")
PY
}

bench_catalogue() {
  local tmp=$QEL_BENCH_WORK/catalogue server_pid port url token i start bin
  bin=$(realpath "${QEL_BENCH_SERVER_BIN:-build/qel-server}")
  mkdir -p "$tmp"
  echo "=== catalogue: coverage and product lists of 100,000 products x 4 languages (16 connections)"
  start=$(date +%s%N)
  _catalogue_fixture || { echo "catalogue fixture failed" >&2; return 1; }
  echo "fixture of 370,000 texts and their digests, 270,000 bases and 1,000 drafts: $(( ($(date +%s%N) - start) / 1000000 )) ms"
  port=$(free_port)
  url=http://127.0.0.1:$port
  (cd "$tmp" && exec env SERVER_HOST=127.0.0.1 SERVER_PORT="$port" \
    DB_HOST="$QEL_TEST_DB_HOST" DB_PORT="$QEL_TEST_DB_PORT" DB_USER="$QEL_TEST_DB_USER" \
    DB_PASSWORD="$QEL_TEST_DB_PASSWORD" DB_NAME="$_catalogue_db" \
    AUTH_JWT_SECRET="$(openssl rand -hex 32)" AUTH_JWT_EXPIRATION=900 \
    AUTH_REFRESH_EXPIRATION=86400 EMAIL_ENABLED=false PRODUCT_SEARCH_SYNC_INTERVAL=0 \
    "$bin" >"$tmp/server.out" 2>"$tmp/server.err") &
  server_pid=$!
  for ((i = 0; i < 100; i++)); do curl -fsS "$url/health" >/dev/null 2>&1 && break; sleep 0.1; done
  # The start-up round (digests, then bases) reads every text; measured after it, as in a
  # server that has been running.
  for ((i = 0; i < 1200; i++)); do
    grep -q "catalogue basis recorded" "$tmp/server.out" "$tmp/server.err" 2>/dev/null && break
    sleep 0.1
  done
  echo "start-up round over the texts: $(( ($(date +%s%N) - start) / 1000000 )) ms after the fixture began"
  token=$(bench_token "$url" 2>/dev/null) || token=
  if [[ -n "$token" ]]; then
    local path label state saver_pid
    path="/api/v1/restricted/catalogue/coverage?productShopID=1&sourceLangID=1"
    # The first look asks for the pairs' states; the next round builds them (the server's
    # first round may still be busy: a second one follows a minute later at most).
    start=$(date +%s%N)
    curl -fsS -o /dev/null -H "Authorization: Bearer $token" "$url$path" || true
    for ((i = 0; i < 1500; i++)); do
      grep -q "catalogue states built" "$tmp/server.out" "$tmp/server.err" 2>/dev/null && break
      sleep 0.1
    done
    echo "states of 3 pairs built: $(( ($(date +%s%N) - start) / 1000000 )) ms after the first look"
    run_wrk -c 16 -T 30 -u "$url" -H "Authorization: Bearer $token" -l "coverage" "$path"
    _catalogue_p99_line "coverage (3 target languages)"
    # The same while a person saves texts beside it (about ten saves a second, English texts
    # of products in turn): each save rewrites its product's states.
    : >"$tmp/saves"
    (for ((i = 1; ; i++)); do
      curl -fsS -o /dev/null -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
        -d "{\"name\": \"Mug $i\"}" \
        "$url/api/v1/restricted/product-description/save-product-description?productID=$((1000000 + i * 37 % 100000 + 1))&productShopID=1&productLangID=2" &&
        echo saved >>"$tmp/saves"
      sleep 0.1
    done) &
    saver_pid=$!
    run_wrk -c 16 -T 30 -u "$url" -H "Authorization: Bearer $token" -l "coverage with saves" "$path"
    _catalogue_p99_line "coverage (3 target languages) with saves beside it"
    kill "$saver_pid" 2>/dev/null; wait "$saver_pid" 2>/dev/null
    echo "  saves answered 200 beside it: $(wc -l <"$tmp/saves" 2>/dev/null || echo 0)"
    for state in missing stale draft all; do
      path="/api/v1/restricted/catalogue/products?productShopID=1&sourceLangID=1&targetLangID=2&state=$state&limit=50"
      label="products state=$state"
      run_wrk -c 16 -T 30 -u "$url" -H "Authorization: Bearer $token" -l "$label" "$path"
      _catalogue_p99_line "$label"
    done
  else
    echo "catalogue bench: the server did not come up or the demo sign-in failed" >&2
    tail -20 "$tmp/server.err" >&2
  fi
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  qel_mariadb_root "$QEL_MARIADB_SOCKET" -e "DROP DATABASE IF EXISTS \`$_catalogue_db\`" || true
  return 0
}
