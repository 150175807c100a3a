import { allowConsoleErrors, expect, test } from './support/test';
import { DEMO, base, expectView, screenshot, signIn, steer, uniqueEmail } from './support/helpers';
import { linkFromMail } from './support/mail';

test('sign in with a password and sign out', async ({ page }) => {
  allowConsoleErrors(/status of 401 .*\/auth\/login/);
  await page.goto(`${base()}/pl/sign-in`);
  await expectView(page, `${base()}/pl/sign-in`, 'Zaloguj się');
  await screenshot(page, 'sign-in');
  await page.getByLabel('Adres e-mail').fill(DEMO.email);
  await page.getByLabel('Hasło').fill('WrongPassword1');
  await page.getByRole('button', { name: 'Zaloguj się' }).click();
  await expect(page.getByRole('alert')).toHaveText('Nieprawidłowy adres e-mail lub hasło.');
  await screenshot(page, 'sign-in-refused');

  await signIn(page, base());
  await expect(page).toHaveURL(`${base()}/pl`);
  await expect(page.getByTestId('account')).toContainText('Demo User');
  await screenshot(page, 'shell-home');

  await page.getByTestId('sign-out').click();
  await expect(page).toHaveURL(`${base()}/pl/sign-in`);
  await expect(page.getByRole('status')).toHaveText('Wylogowano pomyślnie.');
  await screenshot(page, 'signed-out');
  // Signed out for real: a signed-in page sends back to sign-in, and returns there afterwards.
  await page.goto(`${base()}/pl/settings`);
  await expectView(page, /\/pl\/sign-in\?redirect=(%2F|\/)pl(%2F|\/)settings$/, 'Zaloguj się');
  await page.getByLabel('Adres e-mail').fill(DEMO.email);
  await page.getByLabel('Hasło').fill(DEMO.password);
  await page.getByRole('button', { name: 'Zaloguj się' }).click();
  await expect(page).toHaveURL(`${base()}/pl/settings`);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Ustawienia');
  await screenshot(page, 'settings');
});

test('register, follow the mailed link and land signed in', async ({ page }) => {
  const email = uniqueEmail('register');
  await page.goto(`${base()}/en/register`);
  await expectView(page, `${base()}/en/register`, 'Create an account');
  await page.getByLabel('First name').fill('Ada');
  await page.getByLabel('Last name').fill('Nowak');
  await page.getByLabel('Email address').fill(email);
  // Nine characters, ten UTF-16 units: the browser counts as the server does and refuses it.
  await page.getByLabel('Password', { exact: true }).fill('Aa1😀xxxxx');
  await page.getByLabel('Repeat the password').fill('Aa1😀xxxxx');
  await page.getByRole('button', { name: 'Create an account' }).click();
  await expect(page.locator('#register-password-hint')).toHaveText(/At least 10 characters/);
  await expect(page.locator('#register-password')).toHaveAttribute('aria-invalid', 'true');
  await screenshot(page, 'register-refused');

  await page.getByLabel('Password', { exact: true }).fill('Aa1😀xxxxxx');
  await page.getByLabel('Repeat the password').fill('Aa1😀xxxxxx');
  await page.getByRole('button', { name: 'Create an account' }).click();
  await expect(page.getByRole('status')).toHaveText(/Registration successful/);
  await screenshot(page, 'register-done');

  const link = await linkFromMail(email, 'verify-email');
  expect(link.startsWith(`${base()}/en/verify-email?token=`)).toBe(true);
  const completions: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/complete-registration')) completions.push(r.url());
  });
  await page.goto(link);
  await expect(page).toHaveURL(`${base()}/en`);
  await expect(page.getByTestId('account')).toContainText(email);
  await expect(page.getByTestId('account')).toContainText('Ada Nowak');
  expect(completions).toHaveLength(1);
  await screenshot(page, 'register-verified-shell');
});

test('forgot and reset the password through the mailed link', async ({ page, request }) => {
  allowConsoleErrors(/status of 400 .*\/auth\/reset-password/);
  const email = uniqueEmail('reset');
  const created = await request.post(`${base()}/api/v1/public/auth/register`, {
    data: { email, password: 'FirstPassword1', confirm_password: 'FirstPassword1', first_name: 'Jan', last_name: 'Reset', lang: 'pl' },
  });
  expect(created.status()).toBe(201);
  const token = new URL(await linkFromMail(email, 'verify-email')).searchParams.get('token');
  expect((await request.post(`${base()}/api/v1/public/auth/complete-registration`, { data: { token } })).status()).toBe(201);
  await request.post(`${base()}/api/v1/public/auth/logout`);

  await page.goto(`${base()}/pl/sign-in`);
  await expectView(page, `${base()}/pl/sign-in`, 'Zaloguj się');
  await page.getByRole('link', { name: 'Nie pamiętasz hasła?' }).click();
  // The sign-in page has an "Adres e-mail" too: typed there while it is being replaced, the
  // address would be lost and the button would stay disabled.
  await expectView(page, `${base()}/pl/forgot-password`, 'Reset hasła');
  await page.getByLabel('Adres e-mail').fill(email);
  await page.getByRole('button', { name: 'Wyślij link' }).click();
  await expect(page.getByRole('status')).toHaveText(/Jeśli konto z tym adresem istnieje/);
  await screenshot(page, 'forgot-password');

  const link = await linkFromMail(email, 'reset-password');
  await page.goto(link);
  await expectView(page, link, 'Ustaw nowe hasło');
  // A password the rule refuses is refused in the browser: the one-time link stays usable.
  await page.getByLabel('Nowe hasło').fill('short');
  await page.getByLabel('Powtórz hasło').fill('short');
  await page.getByRole('button', { name: 'Zapisz nowe hasło' }).click();
  await expect(page.locator('#reset-password')).toHaveAttribute('aria-invalid', 'true');
  await screenshot(page, 'reset-password-refused');
  await page.getByLabel('Nowe hasło').fill('SecondPassword2');
  await page.getByLabel('Powtórz hasło').fill('SecondPassword2');
  await page.getByRole('button', { name: 'Zapisz nowe hasło' }).click();
  await expect(page).toHaveURL(`${base()}/pl/sign-in`);
  await expect(page.getByRole('status')).toHaveText('Hasło zostało zmienione. Możesz się teraz zalogować.');
  await screenshot(page, 'reset-password-done');
  await signIn(page, base(), email, 'SecondPassword2');

  // The link is spent: using it again says so and offers a new one.
  await page.getByTestId('sign-out').click();
  // Signed out for real before the next load, which would cut the sign-out call short.
  await expectView(page, `${base()}/pl/sign-in`, 'Zaloguj się');
  await page.goto(link);
  await expectView(page, link, 'Ustaw nowe hasło');
  await page.getByLabel('Nowe hasło').fill('ThirdPassword3');
  await page.getByLabel('Powtórz hasło').fill('ThirdPassword3');
  await page.getByRole('button', { name: 'Zapisz nowe hasło' }).click();
  await expect(page.getByRole('alert')).toBeVisible();
  await expect(page.getByRole('link', { name: 'Poproś o nowy link' })).toBeVisible();
  await screenshot(page, 'reset-password-spent-link');
});

test('sign in with Google through the fake', async ({ page }) => {
  const email = uniqueEmail('google');
  await steer('google', { id: `g-${Date.now()}`, email, given_name: 'Gosia', family_name: 'Google' });
  await page.goto(`${base()}/pl/sign-in`);
  await page.getByTestId('google-sign-in').click();
  await expect(page.getByTestId('account')).toContainText(email);
  await expect(page.getByTestId('account')).toContainText('Gosia Google');
  await screenshot(page, 'google-signed-in');
});
