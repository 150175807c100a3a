import { createHmac } from 'node:crypto';
import { expect, test, type Page } from './support/test';
import { base, expectView, screenshot, signIn, steer } from './support/helpers';

// The second factor end to end: enrolment with a code this test computes (RFC 6238 with
// node's crypto), a sign-in with a code, one with a recovery code, one through Google (the
// fake) that goes on to the code page, and an administrator's reset.
const EMAIL = 'totp@security.e2e.zoreziva.localhost';
const PASSWORD = 'DemoPassword1';

function base32Decode(text: string): Buffer {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = 0;
  let value = 0;
  const out: number[] = [];
  for (const ch of text.replace(/=+$/, '').toUpperCase()) {
    value = (value << 5) | alphabet.indexOf(ch);
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

function totp(secret: Buffer, step: number): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(step));
  const mac = createHmac('sha1', secret).update(counter).digest();
  const offset = (mac[mac.length - 1] ?? 0) & 0x0f;
  const n = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return String(n).padStart(6, '0');
}

// The step of now, after the last seconds of a step have passed, so the server sees the same.
async function settledStep(): Promise<number> {
  await expect.poll(() => Math.floor(Date.now() / 1000) % 30 <= 24, { timeout: 10_000, intervals: [200] }).toBe(true);
  return Math.floor(Date.now() / 1000 / 30);
}

async function signInWithPassword(page: Page) {
  await page.goto(`${base()}/en/sign-in`);
  await expectView(page, `${base()}/en/sign-in`, 'Sign in');
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

async function signOut(page: Page) {
  await page.getByTestId('sign-out').click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Sign in');
}

test('enrolment, sign-in with a code, with a recovery code, through Google, and the administrator\'s reset', async ({ page }) => {
  await signInWithPassword(page);
  await expect(page.getByTestId('account')).toContainText(EMAIL);
  await page.getByTestId('security-link').click();
  await expectView(page, `${base()}/en/security`, 'Security');
  await page.getByTestId('totp-start').click();
  const secretText = (await page.getByTestId('totp-secret').textContent()) ?? '';
  expect(secretText).toMatch(/^[A-Z2-7]{32}$/);
  await expect(page.locator('canvas.qr')).toBeVisible();
  await screenshot(page, 'totp-setup');
  const secret = base32Decode(secretText);
  const step = await settledStep();
  await page.getByLabel('Code from the app').fill(totp(secret, step));
  await page.getByRole('button', { name: 'Confirm and turn on' }).click();
  const codes = page.getByTestId('recovery-codes').locator('code');
  await expect(codes).toHaveCount(10);
  const recovery = (await codes.first().textContent()) ?? '';
  const second = (await codes.nth(1).textContent()) ?? '';
  await screenshot(page, 'totp-recovery-codes');
  await signOut(page);

  // The password, then the code page; the confirming code's step is used, the next one is not.
  await signInWithPassword(page);
  await expectView(page, `${base()}/en/sign-in/code`, 'Sign-in code');
  await screenshot(page, 'totp-code-page');
  await page.getByLabel('Code', { exact: true }).fill(totp(secret, step + 1));
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(page.getByTestId('account')).toContainText(EMAIL);
  await signOut(page);

  await signInWithPassword(page);
  await expectView(page, `${base()}/en/sign-in/code`, 'Sign-in code');
  await page.getByTestId('use-recovery-code').click();
  await page.getByLabel('Recovery code').fill(recovery);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(page.getByTestId('account')).toContainText(EMAIL);
  await signOut(page);

  // Google stands in for the password only: the code page follows, here with another recovery code.
  await steer('google', { id: `g-totp-${Date.now()}`, email: EMAIL, given_name: 'Second', family_name: 'Factor' });
  await page.goto(`${base()}/en/sign-in`);
  await page.getByTestId('google-sign-in').click();
  await expectView(page, `${base()}/en/sign-in/code`, 'Sign-in code');
  await page.getByTestId('use-recovery-code').click();
  await page.getByLabel('Recovery code').fill(second);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect(page.getByTestId('account')).toContainText(EMAIL);
  await signOut(page);

  // The administrator sees the factor and resets it; the password alone signs in again.
  await signIn(page, base());
  await page.goto(`${base()}/pl/admin/users?q=totp%40security`);
  const row = page.locator(`[data-testid="account-row"][data-email="${EMAIL}"]`);
  await expect(row.getByTestId('second-factor')).toContainText('Włączony');
  await screenshot(page, 'totp-admin-list');
  page.once('dialog', (d) => void d.accept());
  await row.getByTestId('totp-reset').click();
  await expect(row.getByTestId('second-factor')).toContainText('Brak');
  await page.getByTestId('sign-out').click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Zaloguj się');
  await signInWithPassword(page);
  await expect(page.getByTestId('account')).toContainText(EMAIL);
});
