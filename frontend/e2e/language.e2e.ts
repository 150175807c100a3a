import { allowConsoleErrors, expect, test } from './support/test';
import { DEMO, base, screenshot } from './support/helpers';

test('the language switch changes the address, the texts, server messages and dir', async ({ page, context }) => {
  await page.goto(`${base()}/pl/sign-in`);
  await expect(page.locator('html')).toHaveAttribute('lang', 'pl');
  await expect(page.locator('html')).toHaveAttribute('dir', 'ltr');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Zaloguj się');

  await page.getByTestId('lang-switcher').selectOption('en');
  await expect(page).toHaveURL(`${base()}/en/sign-in`);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Sign in');
  await expect(page.locator('html')).toHaveAttribute('lang', 'en');
  const cookie = (await context.cookies()).find((c) => c.name === 'lang_id');
  expect(cookie?.value).toBe('2');
  // The server answers in the chosen language too.
  allowConsoleErrors(/status of 401 .*\/auth\/login/);
  await page.getByLabel('Email address').fill(DEMO.email);
  await page.getByLabel('Password').fill('WrongPassword1');
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect(page.getByRole('alert')).toHaveText('Invalid email address or password.');
  await screenshot(page, 'language-english');

  await page.getByTestId('lang-switcher').selectOption('ar');
  await expect(page).toHaveURL(`${base()}/ar/sign-in`);
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('تسجيل الدخول');
  await screenshot(page, 'language-rtl');

  // An address without a language, or with an unknown one, gets the chosen language.
  await page.goto(`${base()}/xx/sign-in`);
  await expect(page).toHaveURL(`${base()}/ar/sign-in`);
});
