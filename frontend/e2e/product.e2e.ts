import { allowConsoleErrors, expect, test } from './support/test';
import { base, screenshot, signIn, steer } from './support/helpers';
import { restoreProductTexts } from './support/product-texts';

test.beforeEach(() => restoreProductTexts());

test('edit product texts: counters, markup refused in the browser, save, reload', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/products/1/1/en`);
  const name = page.getByLabel('Name', { exact: true });
  await expect(name).toHaveValue('Ceramic mug with handle');
  await expect(page.getByTestId('count-name')).toHaveText('23 / 128 characters');
  await screenshot(page, 'editor-loaded');

  // Characters, not UTF-16 units.
  await name.fill('Ceramic mug ☕ 😀');
  await expect(page.getByTestId('count-name')).toHaveText('15 / 128 characters');
  await expect(page.getByTestId('dirty-bar')).toContainText('Unsaved changes in fields: 1');

  const saves: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/save-product-description')) saves.push(r.postData() ?? '');
  });
  const description = page.getByLabel('Description', { exact: true });
  await description.fill('<p>Broken <strong>markup</p>');
  await expect(page.getByTestId('problem-description')).toContainText('not well-formed XHTML');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('dirty-bar')).toContainText('Correct the marked fields before saving.');
  await description.fill('<p onclick="steal()">Click</p>');
  await expect(page.getByTestId('problem-description')).toContainText('The attribute onclick is not allowed');
  await description.fill('<p><a href="javascript:alert(1)">x</a></p>');
  await expect(page.getByTestId('problem-description')).toContainText('may only point to http, https');
  await page.keyboard.press('Control+s');
  await screenshot(page, 'editor-markup-refused');
  expect(saves).toHaveLength(0);

  await description.fill('<h2>Ceramic mug</h2><p>Now with <em>a new glaze</em>.</p>');
  await expect(page.getByTestId('problem-description')).toHaveText('');
  await page.getByRole('button', { name: 'Show preview' }).first().click();
  await expect(page.locator('iframe.preview').first()).toHaveAttribute('sandbox', '');
  await page.keyboard.press('Control+s');
  // The checks against the Polish text warn (its structure and numbers are not these); saved anyway.
  await page.getByTestId('save-anyway').click();
  // The confirmation stays in the bar at the bottom of the window, where the eyes are.
  await expect(page.getByTestId('dirty-bar').getByText('The product description has been saved.')).toBeVisible();
  await expect(page.getByTestId('saved-at')).toHaveText(/^Saved at \d{1,2}:\d{2}/);
  await expect(page.getByTestId('dirty-bar')).toBeInViewport();
  await expect(page.getByTestId('editor-heading')).toHaveText('Ceramic mug ☕ 😀 (English)');
  await expect(page).toHaveTitle(/^Ceramic mug ☕ 😀 \(English\)/);
  // Only the two changed fields were sent.
  expect(saves).toHaveLength(1);
  expect(Object.keys(JSON.parse(saves[0]!)).sort()).toEqual(['description', 'name']);
  await screenshot(page, 'editor-saved');

  await page.reload();
  await expect(name).toHaveValue('Ceramic mug ☕ 😀');
  await expect(description).toHaveText('<h2>Ceramic mug</h2><p>Now with <em>a new glaze</em>.</p>');
});

test('unsaved changes hold the page until the person decides', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/pl/products/2/1/pl`);
  const name = page.getByLabel('Nazwa', { exact: true });
  await expect(name).toHaveValue('Lniany obrus');
  await name.fill('Lniany obrus – zmiana');
  await screenshot(page, 'editor-dirty');
  page.once('dialog', (d) => void d.dismiss());
  await page.getByRole('link', { name: 'Ustawienia' }).click();
  await expect(page).toHaveURL(`${base()}/pl/products/2/1/pl`);
  await expect(name).toHaveValue('Lniany obrus – zmiana');
  await page.getByRole('button', { name: 'Odrzuć zmiany' }).click();
  await expect(name).toHaveValue('Lniany obrus');
  await page.getByRole('link', { name: 'Ustawienia' }).click();
  await expect(page).toHaveURL(`${base()}/pl/settings`);

  // Closing the tab with unsaved changes asks the browser's own question.
  await page.goBack();
  // The text is loaded before it is changed: typed earlier, the load would overwrite it.
  await expect(name).toHaveValue('Lniany obrus');
  await name.fill('Lniany obrus – znowu');
  const asked = page.waitForEvent('dialog');
  await page.close({ runBeforeUnload: true });
  const dialog = await asked;
  expect(dialog.type()).toBe('beforeunload');
  await dialog.accept();
});

test('machine translation: retry after 503, review, accept one field, save', async ({ page }) => {
  allowConsoleErrors(/status of 503 .*\/translate-product-description/);
  await signIn(page, base());
  await page.goto(`${base()}/en/products/2/1/en`);
  const name = page.getByLabel('Name', { exact: true });
  await expect(name).toHaveValue('Linen tablecloth');
  await page.getByTestId('open-translate').click();
  await page.getByLabel('Translate from').selectOption('pl');

  await steer('openai', { failNext: 1, delayMs: 1500 });
  await page.getByTestId('translate').click();
  await expect(page.getByTestId('translate-cancel')).toBeVisible();
  await screenshot(page, 'translate-working');
  await expect(page.getByTestId('translate-panel').getByRole('alert')).toBeVisible();
  await screenshot(page, 'translate-503');
  await steer('openai', {});
  await page.getByTestId('translate-retry').click();

  const row = page.locator('.review-row[data-field="name"]');
  await expect(row).toContainText('Lniany obrus');
  // The word diff against the current text: what goes is struck out, what comes is marked.
  await expect(row.locator('.proposal del')).toHaveText(['Linen', 'tablecloth']);
  await expect(row.locator('.proposal ins')).toHaveText(['[en]', 'Lniany obrus']);
  await screenshot(page, 'translate-review');
  await page.getByTestId('accept-name').click();
  await expect(row).toContainText('Accepted');
  await expect(name).toHaveValue('[en] Lniany obrus');
  // The proposal alone changes nothing on the server.
  const saved = await page.request.get(`${base()}/api/v1/restricted/product-description/get-product-description?productID=2&productShopID=1&productLangID=2`);
  expect((await saved.json()).name).toBe('Linen tablecloth');

  await page.getByTestId('save').click();
  await expect(page.getByText('The product description has been saved.')).toBeVisible();
  await page.reload();
  await expect(name).toHaveValue('[en] Lniany obrus');
  await expect(page.getByLabel('Description', { exact: true })).toHaveText(/^<h2>Linen tablecloth<\/h2>/);
});

test('a product that does not exist shows the server message and a retry', async ({ page }) => {
  allowConsoleErrors(/status of 500 .*\/get-product-description/);
  await signIn(page, base());
  await page.goto(`${base()}/en/products/999999/1/en`);
  await expect(page.getByRole('alert')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Try again' })).toBeVisible();
  await screenshot(page, 'editor-missing-product');
});

test('an account without access to product texts is told so', async ({ page }) => {
  allowConsoleErrors(/status of 403 .*\/get-product-description/);
  await signIn(page, base());
  // The answer the server gives an account of role user, in its own shape.
  await page.route('**/restricted/product-description/get-product-description*', (route) =>
    route.fulfill({ status: 403, contentType: 'application/json; charset=utf-8', body: JSON.stringify({ error: 'Brak uprawnień.' }) }),
  );
  await page.goto(`${base()}/pl/products/1/1/pl`);
  await expect(page.getByRole('alert')).toHaveText(/Twoje konto nie ma dostępu do tekstów produktów.*Brak uprawnień\./);
  await expect(page.getByRole('button', { name: 'Spróbuj ponownie' })).toHaveCount(0);
  await expect(page.getByTestId('account')).toBeVisible();
  await screenshot(page, 'editor-forbidden');
});

test('a missing language is a place to start, never an error', async ({ page }) => {
  await signIn(page, base());
  const reads: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/get-product-description')) reads.push(r.url());
  });
  // The picker marks what the product lacks.
  await page.getByRole('combobox', { name: 'Szukaj produktu' }).fill('widelec');
  const match = page.getByTestId('search-results').getByRole('option').first();
  await expect(match.getByTestId('match-missing')).toHaveText(/Brak: .*EN/);
  await page.goto(`${base()}/en/products/105/1/en`);
  const start = page.getByTestId('missing-language');
  await expect(start.getByRole('heading')).toHaveText('No English text yet');
  await expect(start.getByRole('button', { name: 'Write it' })).toBeVisible();
  await expect(start.getByRole('button', { name: /^Translate from / })).toHaveCount(1);
  await screenshot(page, 'editor-missing-language-en');
  await page.goto(`${base()}/pl/products/105/1/en`);
  await expect(page.getByTestId('missing-language').getByRole('button', { name: 'Napisz go' })).toBeVisible();
  await screenshot(page, 'editor-missing-language-pl');
  expect(reads, 'the read of a row that does not exist').toEqual([]);

  await page.goto(`${base()}/en/products/105/1/en`);
  await page.getByRole('button', { name: 'Write it' }).click();
  await page.getByLabel('Name', { exact: true }).fill('Wooden fork');
  await page.getByTestId('save').click();
  // A new text answers for every field: those left empty where the Polish has text are named.
  await expect(page.getByTestId('flags-description')).toContainText('Empty field');
  await page.getByTestId('save-anyway').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  await page.reload();
  await expect(page.getByLabel('Name', { exact: true })).toHaveValue('Wooden fork');
});
