import { allowConsoleErrors, expect, test, type APIRequestContext, type Page } from './support/test';
import { DEMO, base, expectView, openProductOne, screenshot, signIn, uniqueEmail } from './support/helpers';
import { linkFromMail } from './support/mail';

// The accounts of e2e/admin-accounts.sql (password DemoPassword1).
const PAGING = 'paging.e2e.zoreziva.localhost';
const LAST_ADMIN_PL = 'Nie można odebrać uprawnień, dezaktywować ani usunąć ostatniego aktywnego administratora.';

async function registerVerified(request: APIRequestContext, email: string): Promise<void> {
  const created = await request.post(`${base()}/api/v1/public/auth/register`, {
    data: { email, password: 'FirstPassword1', confirm_password: 'FirstPassword1', first_name: 'Nowa', last_name: 'Osoba', lang: 'pl' },
  });
  expect(created.status()).toBe(201);
  const token = new URL(await linkFromMail(email, 'verify-email')).searchParams.get('token');
  expect((await request.post(`${base()}/api/v1/public/auth/complete-registration`, { data: { token } })).status()).toBe(201);
  await request.post(`${base()}/api/v1/public/auth/logout`);
}

// An administrator's change to an account, through the API (the page signed in as one).
async function changeAccount(page: Page, email: string, update: Record<string, unknown>): Promise<void> {
  const api = `${base()}/api/v1/restricted/admin`;
  const list = await page.request.get(`${api}/accounts?q=${encodeURIComponent(email)}`);
  expect(list.status()).toBe(200);
  const found = ((await list.json()) as { items: { id: number; email: string }[] }).items.filter((a) => a.email === email);
  expect(found).toHaveLength(1);
  const changed = await page.request.patch(`${api}/account?id=${found[0]!.id}`, { data: update });
  expect(changed.status()).toBe(200);
}

// The list filtered to one address, then that account's page.
async function openAccount(page: Page, lang: 'pl' | 'en', email: string): Promise<void> {
  await page.goto(`${base()}/${lang}/admin/users?q=${encodeURIComponent(email)}`);
  const row = page.getByTestId('account-row').filter({ hasText: email });
  await expect(row).toHaveCount(1);
  await row.getByRole('link', { name: email }).click();
  await expect(page.getByTestId('account-email')).toHaveText(email);
}

const rows = (page: Page) => page.getByTestId('account-row');

test('an administrator promotes a new user to editor, who can then open the product editor', async ({ page, browser, request }) => {
  const email = uniqueEmail('promote');
  await registerVerified(request, email);

  // The new account signs in: role user, no product texts, no administration.
  const userContext = await browser.newContext();
  const user = await userContext.newPage();
  await signIn(user, base(), email, 'FirstPassword1');
  const nav = user.getByRole('navigation', { name: 'Nawigacja główna' });
  await expect(nav.getByRole('link')).toHaveText(['Ustawienia']);
  await expect(user.getByTestId('access-refused')).toContainText('Poproś administratora o rolę redaktora.');
  await screenshot(user, 'role-user-home');
  await user.goto(`${base()}/pl/admin/users`);
  await expect(user.getByTestId('access-refused')).toContainText('Tę stronę widzą tylko administratorzy.');
  await expect(user.getByTestId('accounts')).toHaveCount(0);
  await screenshot(user, 'role-user-admin-refused');

  // The mailed link has no language: it lands on the page, after sign-in, in the browser's
  // language (English here).
  await page.goto(`${base()}/admin/users`);
  await expectView(page, /\/en\/sign-in\?redirect=(%2F|\/)en(%2F|\/)admin(%2F|\/)users$/, 'Sign in');
  await page.getByLabel('Email address').fill(DEMO.email);
  await page.getByLabel('Password').fill(DEMO.password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect(page).toHaveURL(`${base()}/en/admin/users`);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Users');
  // Newest first: the account just registered leads the list.
  await expect(rows(page).first()).toHaveAttribute('data-email', email);
  await screenshot(page, 'admin-users-list-en');

  await rows(page).first().getByRole('link', { name: email }).click();
  await expect(page.getByTestId('account-email')).toHaveText(email);
  await expect(page.getByTestId('history-empty')).toBeVisible();
  await page.getByLabel('Role', { exact: true }).selectOption('editor');
  await page.getByTestId('save-role').click();
  await expect(page.getByRole('status').filter({ hasText: 'The change has been saved.' })).toBeVisible();
  const history = page.getByTestId('history-row');
  await expect(history).toHaveCount(1);
  await expect(history.first()).toContainText(DEMO.email);
  await expect(history.first()).toContainText('User → Editor');
  await screenshot(page, 'admin-user-promoted-en');

  // A role change ends the account's sessions at once: its next move inside the application
  // asks it to sign in again, and then it has the new role.
  await user.getByRole('link', { name: 'Zoreziva' }).click();
  await expectView(user, /\/pl\/sign-in\?redirect=/, 'Zaloguj się');
  await user.getByLabel('Adres e-mail').fill(email);
  await user.getByLabel('Hasło').fill('FirstPassword1');
  await user.getByRole('button', { name: 'Zaloguj się' }).click();
  await expect(nav.getByRole('link')).toHaveText(['Produkty', 'Katalog', 'Zadania tłumaczeń', 'Przegląd tłumaczeń', 'Glosariusz', 'Ustawienia']);
  await openProductOne(user);
  await expect(user.getByLabel('Nazwa', { exact: true })).toHaveValue('Kubek ceramiczny z uchem');
  await screenshot(user, 'role-editor-opens-editor');
  await userContext.close();
});

test('an editor has no administration link and the page refuses them', async ({ page }) => {
  await signIn(page, base(), 'editor@zoreziva.localhost', DEMO.password);
  const nav = page.getByRole('navigation', { name: 'Nawigacja główna' });
  await expect(nav.getByRole('link')).toHaveText(['Produkty', 'Katalog', 'Zadania tłumaczeń', 'Przegląd tłumaczeń', 'Glosariusz', 'Ustawienia']);
  await page.goto(`${base()}/en/admin/users`);
  await expect(page.getByTestId('access-refused')).toHaveText(/No access\s*Only administrators can open this page\./);
  await screenshot(page, 'role-editor-admin-refused');
});

test('a deactivated account is signed out on its next request', async ({ page, browser, request }) => {
  // An editor of its own, so the test can run again on the same database.
  const TO_DEACTIVATE = uniqueEmail('deactivate');
  await registerVerified(request, TO_DEACTIVATE);
  await signIn(page, base());
  await changeAccount(page, TO_DEACTIVATE, { role: 'editor' });

  const userContext = await browser.newContext();
  const user = await userContext.newPage();
  await signIn(user, base(), TO_DEACTIVATE, 'FirstPassword1');
  await expect(user.getByRole('combobox', { name: 'Szukaj produktu' })).toBeVisible();

  await openAccount(page, 'pl', TO_DEACTIVATE);
  const active = page.getByRole('switch', { name: 'Konto aktywne' });
  await expect(active).toHaveAttribute('aria-checked', 'true');
  await active.click();
  await expect(active).toHaveAttribute('aria-checked', 'false');
  await expect(page.getByTestId('history-row').first()).toContainText('Aktywne → Nieaktywne');
  await screenshot(page, 'admin-user-deactivated');

  // Its access token is still valid for minutes, but the account is read on every request.
  // The product search is that request.
  await user.getByRole('combobox', { name: 'Szukaj produktu' }).fill('1');
  await expectView(user, /\/pl\/sign-in\?redirect=/, 'Zaloguj się');
  await expect(user.getByRole('status')).toHaveText('Twoje konto zostało dezaktywowane i wylogowano cię.');
  await screenshot(user, 'deactivated-signed-out');
  await user.getByLabel('Adres e-mail').fill(TO_DEACTIVATE);
  await user.getByLabel('Hasło').fill('FirstPassword1');
  await user.getByRole('button', { name: 'Zaloguj się' }).click();
  await expect(user.getByRole('alert')).toHaveText('To konto jest nieaktywne.');
  await userContext.close();

  // The list's activity filter finds it among the inactive ones.
  await page.goto(`${base()}/pl/admin/users?active=false`);
  await expect(rows(page).filter({ hasText: TO_DEACTIVATE })).toHaveCount(1);
  await expect(rows(page).locator('.badge.on')).toHaveCount(0);
});

test('the list filters, sorts and pages', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/admin/users`);
  const search = page.getByLabel('Search', { exact: true });
  await search.fill(PAGING);
  await search.press('Enter');
  await expect(page).toHaveURL(/[?&]q=paging\.e2e/);
  await expect(page.getByTestId('accounts-count')).toHaveText('1–20 of 25');
  await expect(rows(page)).toHaveCount(20);
  await expect(rows(page).first()).toHaveAttribute('data-email', `list-25@${PAGING}`);
  await expect(page.getByTestId('page-previous')).toBeDisabled();
  await screenshot(page, 'admin-users-filtered-en');

  await page.getByTestId('page-next').click();
  await expect(page).toHaveURL(/[?&]page=2/);
  await expect(page.getByTestId('accounts-count')).toHaveText('21–25 of 25');
  await expect(page.getByTestId('page-of')).toHaveText('Page 2 of 2');
  await expect(rows(page).last()).toHaveAttribute('data-email', `list-01@${PAGING}`);
  await expect(page.getByTestId('page-next')).toBeDisabled();
  await screenshot(page, 'admin-users-page-2-en');
  // The address holds the page: back goes to page one.
  await page.goBack();
  await expect(page.getByTestId('accounts-count')).toHaveText('1–20 of 25');

  // Each filter narrows to the fixture's counts; a new filter starts again at page one.
  const cases: [string, string, string][] = [
    ['Role', 'editor', '1–5 of 5'],
    ['Activity', 'false', '1–2 of 2'],
    ['E-mail address', 'false', '1–2 of 2'],
    ['Sign-in', 'google', '1–6 of 6'],
  ];
  for (const [label, value, count] of cases) {
    await page.getByLabel(label, { exact: true }).selectOption(value);
    await expect(page.getByTestId('accounts-count')).toHaveText(count);
    await expect(page).not.toHaveURL(/page=/);
    await page.getByLabel(label, { exact: true }).selectOption('');
    await expect(page.getByTestId('accounts-count')).toHaveText('1–20 of 25');
  }
  await page.getByLabel('Role', { exact: true }).selectOption('editor');
  await page.getByLabel('Sign-in', { exact: true }).selectOption('google');
  await expect(page.getByTestId('accounts-count')).toHaveText('1–2 of 2');
  await expect(rows(page).nth(0)).toHaveAttribute('data-email', `list-25@${PAGING}`);
  await expect(rows(page).nth(1)).toHaveAttribute('data-email', `list-20@${PAGING}`);
  await page.getByLabel('Order', { exact: true }).selectOption('oldest');
  await expect(rows(page).nth(0)).toHaveAttribute('data-email', `list-20@${PAGING}`);
  await screenshot(page, 'admin-users-two-filters-en');

  // A detail and back keeps the filters.
  await rows(page).nth(0).getByRole('link').click();
  await expect(page.getByTestId('account-email')).toHaveText(`list-20@${PAGING}`);
  await page.getByRole('link', { name: '← List of users' }).click();
  await expectView(page, /\/en\/admin\/users\?/, 'Users');
  await expect(page.getByTestId('accounts-count')).toHaveText('1–2 of 2');
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await expect(page.getByLabel('Search', { exact: true })).toHaveValue('');

  // The percent sign is a character, not a wildcard.
  await search.fill('%');
  await search.press('Enter');
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page).first()).toHaveAttribute('data-email', 'percent@e2e.zoreziva.localhost');
  await page.getByLabel('Order', { exact: true }).selectOption('email');
  await search.fill('no-such-account-anywhere');
  await search.press('Enter');
  await expect(page.getByTestId('accounts-empty')).toHaveText(/No account matches the filters\./);
  await screenshot(page, 'admin-users-empty-en');

  // The same in Polish.
  await page.goto(`${base()}/pl/admin/users?q=${PAGING}&sort=email`);
  await expect(page.getByTestId('accounts-count')).toHaveText('1–20 z 25');
  await expect(rows(page).first()).toHaveAttribute('data-email', `list-01@${PAGING}`);
  await screenshot(page, 'admin-users-filtered');
});

test('deleting an account asks first and then leaves the list', async ({ page, request }) => {
  const TO_DELETE = uniqueEmail('delete');
  await registerVerified(request, TO_DELETE);
  await signIn(page, base());
  await openAccount(page, 'pl', TO_DELETE);
  const deleteButton = page.getByTestId('delete-account');
  await deleteButton.click();
  const dialog = page.getByRole('dialog', { name: 'Usunąć konto?' });
  await expect(dialog).toContainText(`Konto ${TO_DELETE} zostanie usunięte`);
  // The safe answer has the focus; Escape cancels and nothing is sent.
  await expect(dialog.getByRole('button', { name: 'Anuluj' })).toBeFocused();
  await screenshot(page, 'admin-delete-confirm');
  const deletes: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'DELETE') deletes.push(r.url());
  });
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
  await expect(deleteButton).toBeFocused();
  expect(deletes).toHaveLength(0);

  await deleteButton.click();
  await dialog.getByRole('button', { name: 'Usuń konto' }).click();
  await expect(page).toHaveURL(/\/pl\/admin\/users\?q=/);
  await expect(page.getByRole('status').filter({ hasText: `Konto ${TO_DELETE} zostało usunięte.` })).toBeVisible();
  await expect(page.getByTestId('accounts-empty')).toBeVisible();
  expect(deletes).toHaveLength(1);
  expect(deletes[0]).not.toContain('confirm_self');
  await screenshot(page, 'admin-deleted');
});

test('the last administrator: an own change asks twice, sends confirm_self and shows the 409', async ({ page }) => {
  allowConsoleErrors(/status of 409 .*\/admin\/account/);
  await signIn(page, base());
  await openAccount(page, 'pl', DEMO.email);
  await expect(page.getByTestId('own-account')).toHaveText('To twoje konto');
  const patches: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'PATCH') patches.push(r.postData() ?? '');
  });

  const role = page.getByLabel('Rola', { exact: true });
  await role.selectOption('editor');
  await page.getByTestId('save-role').click();
  const dialog = page.getByRole('dialog', { name: 'Zmienić rolę własnego konta?' });
  await expect(dialog.getByTestId('confirm-warning')).toHaveText('To twoje własne konto.');
  expect(patches).toHaveLength(0);
  await screenshot(page, 'admin-self-confirm');
  await dialog.getByRole('button', { name: 'Tak, zmień moje konto' }).click();
  await expect(page.getByRole('alert')).toHaveText(LAST_ADMIN_PL);
  expect(patches.map((p) => JSON.parse(p))).toEqual([{ role: 'editor', confirm_self: true }]);
  await expect(role).toHaveValue('admin');
  await screenshot(page, 'admin-last-admin');

  // Cancelling the question sends nothing.
  await page.getByRole('switch', { name: 'Konto aktywne' }).click();
  await page.getByRole('dialog', { name: 'Dezaktywować własne konto?' }).getByRole('button', { name: 'Anuluj' }).click();
  expect(patches).toHaveLength(1);

  // In English, the deactivation meets the same rule.
  await page.getByTestId('lang-switcher').selectOption('en');
  await expect(page.getByTestId('own-account')).toHaveText('This is your account');
  await page.getByRole('switch', { name: 'Account active' }).click();
  await page.getByRole('dialog', { name: 'Deactivate your own account?' }).getByRole('button', { name: 'Yes, change my account' }).click();
  await expect(page.getByRole('alert')).toHaveText('The last active administrator cannot be demoted, deactivated or deleted.');
  await expect(page.getByRole('switch', { name: 'Account active' })).toHaveAttribute('aria-checked', 'true');
  await screenshot(page, 'admin-last-admin-en');
  await expect(page.getByTestId('history-empty')).toBeVisible();
});
