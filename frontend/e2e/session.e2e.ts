import { allowConsoleErrors, expect, test, type Page } from './support/test';
import { expectView, openProductOne, screenshot, shortBase, signIn } from './support/helpers';

// On this server access tokens (and their cookies) expire after five seconds: short enough to
// wait for, long enough for a page to load and count its calls on a slow machine. The browser
// drops the cookie when the token expires, so that is the moment to wait for.
async function waitForExpiry(page: Page): Promise<void> {
  await expect
    .poll(
      async () => {
        const access = (await page.context().cookies()).find((c) => c.name === 'access_token');
        return access === undefined || (access.expires > 0 && access.expires * 1000 <= Date.now());
      },
      { timeout: 20_000, intervals: [100] },
    )
    .toBe(true);
}
const EDITOR = '/pl/products/1/1/pl';

function countRefreshes(page: Page): { n: number } {
  const c = { n: 0 };
  page.on('request', (r) => {
    if (r.url().endsWith('/api/v1/public/auth/refresh')) c.n++;
  });
  return c;
}

async function expectEditorSignedIn(page: Page) {
  await expect(page).toHaveURL(`${shortBase()}${EDITOR}`);
  await expect(page.getByLabel('Nazwa', { exact: true })).toHaveValue(/./);
  await expect(page.getByTestId('account')).toBeVisible();
}

test('an expired access token is refreshed without the person noticing', async ({ page }) => {
  // Expired access tokens are what this test is about: the 401s before each refresh are its own.
  allowConsoleErrors(/status of 401 /);
  await signIn(page, shortBase());
  const refreshes = countRefreshes(page);
  await waitForExpiry(page);
  // A restricted call inside the application (the product search): 401, one refresh, the call again.
  await openProductOne(page);
  await expectEditorSignedIn(page);
  expect(refreshes.n).toBe(1);
  await waitForExpiry(page);
  // A fresh page load asks who is signed in with an expired token.
  await page.reload();
  await expectEditorSignedIn(page);
  expect(refreshes.n).toBe(2);
  await screenshot(page, 'session-refreshed');
});

test('two tabs refreshing at once both stay signed in', async ({ context }) => {
  // Expired access tokens are what this test is about: the 401s before each refresh are its own.
  allowConsoleErrors(/status of 401 /);
  const first = await context.newPage();
  await signIn(first, shortBase());
  await first.goto(`${shortBase()}${EDITOR}`);
  const second = await context.newPage();
  await second.goto(`${shortBase()}${EDITOR}`);
  await expectEditorSignedIn(second);
  const a = countRefreshes(first);
  const b = countRefreshes(second);

  // Refresh tokens are single-use: had both tabs sent the same one, the second refresh would
  // have failed and cleared the cookies of both.
  for (let round = 1; round <= 3; round++) {
    await waitForExpiry(first);
    await Promise.all([first.reload(), second.reload()]);
    await Promise.all([expectEditorSignedIn(first), expectEditorSignedIn(second)]);
    expect(a.n + b.n).toBeGreaterThanOrEqual(round);
  }
  await screenshot(second, 'session-two-tabs');
});

test('a refresh that fails leads to sign-in and back to the page', async ({ page, context }) => {
  // Expired access tokens are what this test is about: the 401s before each refresh are its own.
  allowConsoleErrors(/status of 40[01] /);
  await signIn(page, shortBase());
  await context.clearCookies({ name: 'refresh_token' });
  await waitForExpiry(page);
  await page.getByRole('combobox', { name: 'Szukaj produktu' }).fill('1');
  await expectView(page, /\/pl\/sign-in\?redirect=/, 'Zaloguj się');
  await screenshot(page, 'session-lost');
  await page.getByLabel('Adres e-mail').fill('demo@zoreziva.localhost');
  await page.getByLabel('Hasło').fill('DemoPassword1');
  await page.getByRole('button', { name: 'Zaloguj się' }).click();
  // Back on the search as it was left.
  await expect(page).toHaveURL(/\/pl\?.*q=1/);
  await expect(page.getByRole('combobox', { name: 'Szukaj produktu' })).toHaveValue('1');
  await openProductOne(page);
  await expectEditorSignedIn(page);
});
