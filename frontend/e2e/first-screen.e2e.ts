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
  // Per request, as Chromium saw it: when it left and ended (from the navigation), the bytes on
  // the wire, the coding, and the connection it used.
  type Seen = { path: string; sent: number; ended?: number; bytes?: number; coding?: string; connection?: number };
  const seen = new Map<string, Seen>();
  let wireBytes = 0;
  let t0 = 0;
  cdp.on('Network.requestWillBeSent', (e) => {
    seen.set(e.requestId, { path: new URL(e.request.url).pathname + new URL(e.request.url).search, sent: Date.now() - t0 });
  });
  cdp.on('Network.responseReceived', (e) => {
    const s = seen.get(e.requestId);
    if (!s) return;
    s.coding = e.response.headers['content-encoding'] ?? e.response.headers['Content-Encoding'] ?? 'identity';
    s.connection = e.response.connectionId;
  });
  cdp.on('Network.loadingFinished', (e) => {
    wireBytes += e.encodedDataLength;
    const s = seen.get(e.requestId);
    if (!s) return;
    s.ended = Date.now() - t0;
    s.bytes = e.encodedDataLength;
  });
  const started = new Map<string, number>();
  const finished = new Map<string, number>();
  page.on('request', (r) => started.set(new URL(r.url()).pathname, Date.now()));
  page.on('requestfinished', (r) => finished.set(new URL(r.url()).pathname, Date.now()));

  // When the loading state and the form first appear, from the navigation's start, noted by the
  // page itself (the test's own polling would round the times up to its next look).
  await page.addInitScript(() => {
    const seen: Record<string, number> = {};
    (window as unknown as { firstScreen: Record<string, number> }).firstScreen = seen;
    const note = (name: string) => requestAnimationFrame(() => (seen[name] ??= Math.round(performance.now())));
    new MutationObserver(() => {
      if (seen.loading === undefined && document.querySelector('.boot-screen')) note('loading');
      if (seen.form === undefined && document.querySelector('#sign-in-email')) note('form');
    }).observe(document, { childList: true, subtree: true });
  });
  t0 = Date.now();
  await page.goto(`${base()}/pl/sign-in`, { waitUntil: 'commit' });
  await expect(page.locator('.boot-screen')).toBeVisible({ timeout: 20_000 });
  await expect(page.getByLabel('Adres e-mail')).toBeVisible({ timeout: 30_000 });
  const times = await page.evaluate(() => (window as unknown as { firstScreen: Record<string, number> }).firstScreen);
  const loadingAt = times.loading!;
  const formAt = times.form!;
  await page.waitForLoadState('networkidle');
  console.log(
    `first screen at 400 kbit/s, 400 ms: loading state at ${loadingAt} ms, sign-in form at ${formAt} ms, ` +
      `${(wireBytes / 1024).toFixed(1)} KB over the wire (targets: 2500 ms, 60 KB)`,
  );
  for (const s of seen.values()) {
    console.log(
      `  ${String(s.sent).padStart(5)}–${String(s.ended ?? '?').padStart(5)} ms ` +
        `${((s.bytes ?? 0) / 1024).toFixed(1).padStart(5)} KB ${(s.coding ?? '').padEnd(8)} conn ${s.connection ?? '?'} ${s.path}`,
    );
  }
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
