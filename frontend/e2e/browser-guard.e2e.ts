import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { allowConsoleErrors, expect, test } from './support/test';
import { base, screenshot, signIn } from './support/helpers';

const TEXTS = '/api/v1/restricted/product-description';
const PRODUCT = 'productID=1&productShopID=1&productLangID=2';

// A page of another origin on the same host (another port: the same site, so the browser sends
// the Lax cookies along), which posts a form to the shop texts as soon as it loads.
async function hostileSite(action: string): Promise<{ url: string; server: Server }> {
  const page = `<!DOCTYPE html><html><body>
<form id="f" method="post" action="${action}"><input name="name" value="Taken over"></form>
<script>document.getElementById('f').submit();</script></body></html>`;
  const server = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`, server };
}

test('a form that another site submits in the signed-in browser writes nothing', async ({ page }) => {
  allowConsoleErrors(/status of 403 .*save-product-description/);
  await signIn(page, base());
  const textsUrl = `${base()}${TEXTS}/get-product-description?${PRODUCT}`;
  const before = await (await page.request.get(textsUrl)).json();

  const hostile = await hostileSite(`${base()}${TEXTS}/save-product-description?${PRODUCT}`);
  try {
    const answer = page.waitForResponse((r) => r.url().includes('/save-product-description'));
    await page.goto(hostile.url);
    const refused = await answer;
    expect(refused.status()).toBe(403);
    expect((await refused.json()).error).toMatch(/another site|innej witryny/);
  } finally {
    hostile.server.close();
  }
  const after = await (await page.request.get(textsUrl)).json();
  expect(after.name).toBe(before.name);
  expect(after.name).not.toBe('Taken over');
});

test('signed-in devices: see every session and end the others', async ({ page, browser }) => {
  // A second device: its own browser context, signed in to the same account.
  const other = await browser.newContext();
  const otherPage = await other.newPage();
  await signIn(otherPage, base());
  await signIn(page, base());

  await page.getByTestId('devices-link').click();
  await expect(page).toHaveURL(`${base()}/pl/devices`);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Zalogowane urządzenia');
  const devices = page.getByTestId('device');
  await expect(devices.first()).toBeVisible();
  expect(await devices.count()).toBeGreaterThanOrEqual(2);
  await expect(page.getByTestId('device-current')).toHaveCount(1);
  await expect(page.getByTestId('device-current')).toHaveText('To urządzenie');
  await expect(devices.filter({ has: page.getByTestId('device-current') })).toContainText('Chrome na Windows');  // Playwright's desktop Chrome
  await screenshot(page, 'devices');

  await page.getByTestId('end-other-sessions').click();
  const dialog = page.getByRole('dialog');
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Wyloguj wszystkie inne urządzenia' }).click();
  await expect(page.getByRole('status')).toHaveText('Zakończono wszystkie pozostałe sesje.');
  await expect(devices).toHaveCount(1);

  // The other device is signed out at once: its next page asks it to sign in.
  await otherPage.goto(`${base()}/pl/settings`);
  await expect(otherPage).toHaveURL(/\/pl\/sign-in\?redirect=/);
  await other.close();

  await page.goto(`${base()}/en/devices`);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Signed-in devices');
  await expect(page.getByTestId('device-current')).toHaveText('This device');
  await screenshot(page, 'devices-en');

  // Ending the session in hand is a sign-out.
  await page.getByTestId('end-session').click();
  await expect(page).toHaveURL(`${base()}/en/sign-in`);
  await expect(page.getByRole('status')).toHaveText('The session has been ended.');
});

test('the preview shows a text\'s own styles under the page policy; an overlay is refused', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/products/1/1/en`);
  const description = page.getByLabel('Description', { exact: true });
  await expect(description).not.toHaveText('');
  await description.fill('<p style="color: rgb(160, 0, 0); font-weight: bold">Glazed by hand</p>');
  await expect(page.getByTestId('problem-description')).toHaveText('');
  // The short description's preview comes first, the description's second.
  await page.getByRole('button', { name: 'Show preview' }).nth(1).click();
  const shown = page.frameLocator('iframe.preview').first().locator('p');
  await expect(shown).toHaveText('Glazed by hand');
  expect(await shown.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(160, 0, 0)');
  await screenshot(page, 'editor-preview-styled');

  await description.fill('<p><a href="https://evil.example/" style="position:fixed;inset:0;opacity:0">x</a></p>');
  await expect(page.getByTestId('problem-description')).toContainText('The style "position:fixed" is not allowed');
  await description.fill('<p><button formaction="https://evil.example/">Buy</button></p>');
  await expect(page.getByTestId('problem-description')).toContainText('The element <button> is not allowed');
});
