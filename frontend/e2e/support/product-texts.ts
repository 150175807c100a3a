// The product texts and their history as the run found them, put back before each test that
// changes them: every test, and every repetition of the suite, starts from the same texts.
import { execFileSync } from 'node:child_process';

function required(name: string): string {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run the browser tests through scripts/test`);
  return v;
}

function run(sql: string): void {
  execFileSync(
    'mariadb',
    ['--no-defaults', '-h', required('QEL_TEST_DB_HOST'), '-P', required('QEL_TEST_DB_PORT'), '-u', required('QEL_TEST_DB_USER'), required('QEL_E2E_DB_NAME'), '-e', sql],
    // The password through the environment, not the command line.
    { env: { ...process.env, MYSQL_PWD: required('QEL_TEST_DB_PASSWORD') }, stdio: ['ignore', 'ignore', 'inherit'] },
  );
}

export function keepProductTexts(): void {
  run(`DROP TABLE IF EXISTS e2e_start_product_lang, e2e_start_product_history;
    CREATE TABLE e2e_start_product_lang AS SELECT * FROM ps_product_lang;
    CREATE TABLE e2e_start_product_history AS SELECT * FROM qel_product_history;`);
}

export function restoreProductTexts(): void {
  run(`DELETE FROM qel_product_history;
    INSERT INTO qel_product_history SELECT * FROM e2e_start_product_history;
    DELETE FROM ps_product_lang;
    INSERT INTO ps_product_lang SELECT * FROM e2e_start_product_lang;`);
}
