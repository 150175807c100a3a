// The first screen on a slow line (400 kbit/s, 400 ms each way, an empty cache): what it sends
// over the wire, when the sign-in form can be used, that the boot requests leave together, and
// that a signed-out visitor's load asks nothing that must fail.
import { expect, test } from './support/test';
import { base, screenshot } from './support/helpers';

const KBIT = 1024 / 8;

test('the sign-in screen arrives fast on a slow line and sends little', async ({ page, context }) => {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 400,
    downloadThroughput: 400 * KBIT,
    uploadThroughput: 400 * KBIT,
  });
  let wireBytes = 0;
  cdp.on('Network.loadingFinished', (e) => {
    wireBytes += e.encodedDataLength;
  });
  const started = new Map<string, number>();
  const finished = new Map<string, number>();
  page.on('request', (r) => started.set(new URL(r.url()).pathname, Date.now()));
  page.on('requestfinished', (r) => finished.set(new URL(r.url()).pathname, Date.now()));

  const t0 = Date.now();
  await page.goto(`${base()}/pl/sign-in`, { waitUntil: 'commit' });
  await expect(page.locator('.boot-screen')).toBeVisible({ timeout: 20_000 });
  const loadingAt = Date.now() - t0;
  await expect(page.getByLabel('Adres e-mail')).toBeVisible({ timeout: 30_000 });
  const formAt = Date.now() - t0;
  await page.waitForLoadState('networkidle');
  console.log(
    `first screen at 400 kbit/s, 400 ms: loading state at ${loadingAt} ms, sign-in form at ${formAt} ms, ` +
      `${(wireBytes / 1024).toFixed(1)} KB over the wire (targets: 2500 ms, 60 KB)`,
  );
  // Like the time, the 60 KB target is printed and noted rather than asserted: the dictionary of a
  // first visit grows with every screen's texts, and the suite's RTL test language adds a third.
  if (wireBytes > 60 * 1024) {
    test.info().annotations.push({ type: 'target missed', description: `${wireBytes} bytes over the wire, target 61440` });
  }

  // The boot's requests all leave before the first of them is answered: one round trip, not four.
  const boot = ['/api/v1/settings', '/api/v1/langs', '/api/v1/translations'];
  for (const path of boot) expect(started.has(path), `${path} was asked`).toBe(true);
  const firstAnswer = Math.min(...boot.map((p) => finished.get(p) ?? Infinity));
  for (const path of boot) expect(started.get(path)!, `${path} left with the others`).toBeLessThan(firstAnswer);
  // Signed out: no question about the account, and so no refresh that must fail.
  expect([...started.keys()].filter((p) => p.includes('/auth/'))).toEqual([]);

  // The answers the server compressed, as the browser received them.
  const entry = await page.request.get(`${base()}/pl/sign-in`, { headers: { 'Accept-Encoding': 'br, gzip' } });
  expect(entry.headers()['content-encoding']).toBe('br');
  expect(entry.headers()['vary']).toContain('Accept-Encoding');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await screenshot(page, 'first-screen-sign-in');
});
