// The first screen on a slow line (400 kbit/s, 400 ms, an empty cache): what it sends over the
// wire, request by request, when the sign-in form can be used, that the boot requests leave with
// the script, and that a signed-out visitor's load asks nothing that must fail.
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
  const requests = [...seen.values()];
  const pathOf = (r: Seen) => r.path.split('?')[0]!;
  // The bytes are the machine's load-independent figure: asserted. The time is asserted with room
  // for a loaded two-core machine (it is 1.8–1.9 s here); the structure below is what keeps it.
  expect(wireBytes, 'bytes over the wire for the first screen').toBeLessThanOrEqual(60 * 1024);
  expect(formAt, 'ms until the sign-in form shows').toBeLessThan(4_000);
  if (formAt > 2_500) {
    test.info().annotations.push({ type: 'target missed', description: `sign-in form at ${formAt} ms, target 2500` });
  }

  // The boot's questions leave with the script, not after it has run (the entry page preloads
  // them), each once: the script's own requests found the preloaded answers.
  const script = requests.find((r) => /^\/assets\/index-.*\.js$/.test(r.path));
  expect(script, 'the entry script was loaded').toBeDefined();
  const boot = ['/api/v1/settings', '/api/v1/langs', '/api/v1/translations'];
  for (const path of boot) {
    const asked = requests.filter((r) => pathOf(r) === path);
    expect(asked.length, `${path} asked once`).toBe(1);
    expect(asked[0]!.sent, `${path} left before the script arrived`).toBeLessThan(script!.ended!);
  }
  // Only the signed-out screens' texts, not a whole dictionary.
  expect(requests.filter((r) => pathOf(r) === '/api/v1/translations').map((r) => r.path)).toEqual([
    '/api/v1/translations?lang_id=0&scope=Frontend&component_list=auth%2Ccommon',
  ]);
  // Signed out: no question about the account, and so no refresh that must fail.
  expect(requests.filter((r) => r.path.includes('/auth/'))).toEqual([]);

  // The answers the server compressed, as the browser received them.
  const entry = await page.request.get(`${base()}/pl/sign-in`, { headers: { 'Accept-Encoding': 'br, gzip' } });
  expect(entry.headers()['content-encoding']).toBe('br');
  expect(entry.headers()['vary']).toContain('Accept-Encoding');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await screenshot(page, 'first-screen-sign-in');
});
