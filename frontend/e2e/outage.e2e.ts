import { request } from '@playwright/test';
import { allowConsoleErrors, expect, test } from './support/test';
import { join } from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { DbProxy } from './support/db-proxy';
import { base, DEMO, screenshot, signIn } from './support/helpers';
import { freePort } from './support/ports';
import { repoRoot, startQelServer } from './support/qel-server';

// A server of its own whose database is reached through a relay the test cuts and restores.
let proxy: DbProxy;
let server: ChildProcess;
let at = '';

const portOf = (url: string | undefined) => Number(new URL(url ?? 'http://127.0.0.1:0').port);

test.beforeAll(async () => {
  proxy = await DbProxy.start(Number(process.env.QEL_TEST_DB_PORT));
  const port = await freePort();
  server = await startQelServer({
    name: 'outage',
    port,
    jwtExpiration: 900,
    googlePort: portOf(process.env.QEL_E2E_GOOGLE),
    openaiPort: portOf(process.env.QEL_E2E_OPENAI),
    logDir: process.env.QEL_E2E_LOGS ?? join(repoRoot(), 'build', 'e2e-logs'),
    dbPort: proxy.port,
  });
  at = `http://127.0.0.1:${port}`;
});

test.afterAll(async () => {
  server?.kill('SIGTERM');
  await proxy?.close();
});

// The same outage in each interface language; the product's texts are the Polish ones.
const cases = [
  { ui: 'pl', dirty: 'Niezapisane zmiany w polach: 1', away: 'Serwer nie odpowiada — twoje zmiany są zachowane; ponawiamy próbę', saved: 'Opis produktu został zapisany.', nameLabel: 'Nazwa' },
  { ui: 'en', dirty: 'Unsaved changes in fields: 1', away: 'The server is not answering — your changes are kept; retrying', saved: 'The product description has been saved.', nameLabel: 'Name' },
];

for (const c of cases) {
  test(`(${c.ui}) the database away during a save: the session and the edit are kept, the save lands once it is back`, async ({ page }) => {
    // The outage itself: the calls it cuts short fail on the console.
    allowConsoleErrors(/Failed to load resource|net::ERR_/);
    await signIn(page, at);
    const editor = `${at}/${c.ui}/products/120/1/pl`;
    await page.goto(editor);
    const name = page.getByLabel(c.nameLabel, { exact: true });
    await expect(name).toHaveValue(/^Gliniany dzbanek/);
    const edited = `Gliniany dzbanek ${c.ui} ${Date.now()}`;
    await name.fill(edited);
    await expect(page.getByTestId('dirty-bar')).toContainText(c.dirty);

    // The server now answers 401 for the account it cannot load, and 500 for the refresh.
    proxy.cutOff();
    await page.getByTestId('save').click();
    await expect(page.getByTestId('server-away')).toHaveText(c.away);
    await expect(page).toHaveURL(editor);
    await expect(page.getByTestId('account')).toContainText(DEMO.email);
    await expect(name).toHaveValue(edited);
    await screenshot(page, `editor-server-away-${c.ui}`);

    proxy.restore();
    // The refresh is retried, then the save goes out again by itself.
    await expect(page.getByText(c.saved)).toBeVisible({ timeout: 30_000 });
    await expect(page.getByTestId('server-away')).toHaveCount(0);
    // Nothing left unsaved: the bar now only says when the text was saved.
    await expect(page.getByTestId('saved-at')).toBeVisible();
    await expect(page.getByTestId('dirty-bar')).not.toContainText(c.dirty);
    await expect(page.getByTestId('account')).toContainText(DEMO.email);

    // In the database: read through the main server, whose sessions never crossed the relay.
    const api = await request.newContext();
    expect((await api.post(`${base()}/api/v1/public/auth/login`, { data: DEMO })).ok()).toBe(true);
    const row = await api.get(`${base()}/api/v1/restricted/product-description/get-product-description?productID=120&productShopID=1&productLangID=1`);
    expect(row.ok()).toBe(true);
    expect((await row.json()).name).toBe(edited);
    await api.dispose();
  });
}
