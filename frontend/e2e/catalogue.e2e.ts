import { allowConsoleErrors, expect, test, type Page } from './support/test';
import { base, screenshot, signIn, steer, typeInPage } from './support/helpers';
import { restoreProductTexts } from './support/product-texts';

const PRODUCT_API = '/api/v1/restricted/product-description';

test.beforeEach(() => restoreProductTexts());

// A colleague's save in between: read the tag, then save with it, as another editor's tab would.
async function colleagueSaves(page: Page, product: number, langId: number, updates: Record<string, string>): Promise<void> {
  const query = `productID=${product}&productShopID=1&productLangID=${langId}`;
  const read = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?${query}`);
  const tag = read.headers()['etag'];
  expect(tag).toBeTruthy();
  const saved = await page.request.post(`${base()}${PRODUCT_API}/save-product-description?${query}`, {
    headers: { 'If-Match': tag! },
    data: updates,
  });
  expect(saved.status()).toBe(200);
}

test.describe('product search', () => {
  test('search as you type: debounced, stale answers cancelled, keyboard choice in the address', async ({ page }) => {
    await signIn(page, base());
    await page.goto(`${base()}/en`);
    const searches: string[] = [];
    page.on('request', (r) => {
      // Focusing the empty box lists every product; only the typed questions count here.
      const q = new URL(r.url()).searchParams.get('q');
      if (r.url().includes(`${PRODUCT_API}/search`) && q) searches.push(q);
    });
    const aborted: string[] = [];
    page.on('requestfailed', (r) => {
      if (r.url().includes(`${PRODUCT_API}/search`)) aborted.push(new URL(r.url()).searchParams.get('q') ?? '');
    });
    // The first question is held until the next one is asked, so the next one overtakes it.
    let held = true;
    let releaseWood = () => {};
    const woodenAsked = new Promise<void>((r) => (releaseWood = r));
    await page.route(`**${PRODUCT_API}/search*`, async (route) => {
      const q = new URL(route.request().url()).searchParams.get('q');
      if (q === 'wooden') releaseWood();
      if (held && q === 'wood') {
        held = false;
        await woodenAsked;
      }
      await route.continue().catch(() => {});
    });

    const input = page.getByRole('combobox', { name: 'Find a product' });
    await input.click();
    // Typed quickly: one question for the whole word.
    await typeInPage(input, 'wood');
    await expect.poll(() => searches).toEqual(['wood']);
    await typeInPage(input, 'en');
    await expect.poll(() => searches).toEqual(['wood', 'wooden']);
    await expect.poll(() => aborted).toEqual(['wood']);

    const options = page.getByTestId('search-results').getByRole('option');
    await expect(options).toHaveCount(3);
    await expect(options.nth(0)).toContainText('Wooden spoon');
    await expect(options.nth(0)).toHaveAttribute('aria-selected', 'true');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await expect(options.nth(2)).toHaveAttribute('aria-selected', 'true');
    await expect(input).toHaveAttribute('aria-activedescendant', 'pick-product-option-2');
    await expect(page).toHaveURL(/[?&]q=wooden/);
    await screenshot(page, 'search-results');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(`${base()}/en/products/103/1/en`);
    await expect(page.getByLabel('Name', { exact: true })).toHaveValue('Wooden cutting board');

    // Back on the list, the search is still there; accents do not matter, an id finds its product.
    await page.goBack();
    await expect(input).toHaveValue('wooden');
    await input.fill('cafe');
    await expect(page.getByTestId('search-results').getByRole('option')).toHaveText([/Café cup/]);
    await input.fill('105');
    await expect(page.getByTestId('search-results').getByRole('option')).toHaveCount(0);
    await expect(page.getByTestId('search-empty')).toBeVisible();
    await page.getByLabel('Language of the texts').selectOption('pl');
    await input.fill('105');
    await expect(page.getByTestId('search-results').getByRole('option')).toHaveText([/Drewniany widelec/]);
    await page.keyboard.press('Escape');
    await expect(input).toHaveAttribute('aria-expanded', 'false');
  });

  test('the editor has the search too, in Polish', async ({ page }) => {
    await signIn(page, base());
    await page.goto(`${base()}/pl/products/101/1/pl`);
    await expect(page.getByLabel('Nazwa', { exact: true })).toHaveValue('Drewniana łyżka');
    const input = page.getByRole('combobox', { name: 'Szukaj produktu' });
    await input.fill('miska');
    await expect(page.getByTestId('search-results').getByRole('option')).toHaveText([/Drewniana miska.*Języki: PL, EN/]);
    await screenshot(page, 'search-in-editor-pl');
    await page.getByTestId('search-results').getByRole('option').first().click();
    await expect(page).toHaveURL(`${base()}/pl/products/102/1/pl`);
    await expect(page.getByLabel('Nazwa', { exact: true })).toHaveValue('Drewniana miska');
  });
});

test('a colleague saved first: both versions side by side, merge per field, save again', async ({ page }) => {
  allowConsoleErrors(/status of 412 .*\/save-product-description/);
  await signIn(page, base());
  const ifMatch: (string | undefined)[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/save-product-description')) ifMatch.push(r.headers()['if-match']);
  });
  const read = page.waitForResponse((r) => r.url().includes('/get-product-description'));
  await page.goto(`${base()}/en/products/101/1/en`);
  const tag = (await read).headers()['etag'];
  const name = page.getByLabel('Name', { exact: true });
  await expect(name).toHaveValue('Wooden spoon');
  await name.fill('Wooden spoon, beech');
  await page.getByLabel('Meta title', { exact: true }).fill('Beech spoon');

  await colleagueSaves(page, 101, 2, { name: 'Wooden kitchen spoon', description: '<p>A spoon of <strong>beech</strong> wood, oiled.</p>' });
  await page.getByTestId('save').click();
  const conflict = page.getByTestId('conflict');
  await expect(conflict).toBeVisible();
  expect(ifMatch).toEqual([tag]);
  await expect(conflict.getByRole('heading', { name: 'Someone else saved this text in the meantime' })).toBeFocused();
  // One fieldset per differing field; each says who changed it and has its own choice.
  const nameField = conflict.locator('fieldset[data-field="name"]');
  await expect(nameField).toContainText('changed by both');
  await expect(nameField.getByTestId('conflict-mine')).toHaveText('Wooden spoon, beech');
  await expect(nameField.getByTestId('conflict-theirs')).toHaveText('Wooden kitchen spoon');
  await expect(nameField.getByLabel('Keep mine')).toBeChecked();
  const descField = conflict.locator('fieldset[data-field="description"]');
  await expect(descField).toContainText('changed by your colleague');
  await expect(descField.getByLabel("Take my colleague's")).toBeChecked();
  await expect(conflict.locator('fieldset[data-field="meta_title"]').getByLabel('Keep mine')).toBeChecked();
  await screenshot(page, 'conflict');

  await nameField.getByLabel('Merge by hand').check();
  await nameField.getByLabel('Merged text: Name').fill('Wooden kitchen spoon, beech');
  await page.getByTestId('conflict-save').click();
  await expect(page.getByText('The product description has been saved.')).toBeVisible();
  await expect(conflict).toHaveCount(0);
  // The second save went with the colleague's tag, not the first one.
  expect(ifMatch).toHaveLength(2);
  expect(ifMatch[1]).toBeTruthy();
  expect(ifMatch[1]).not.toBe(tag);
  await screenshot(page, 'conflict-resolved');

  await page.reload();
  await expect(name).toHaveValue('Wooden kitchen spoon, beech');
  await expect(page.getByLabel('Meta title', { exact: true })).toHaveValue('Beech spoon');
  await expect(page.getByLabel('Description', { exact: true })).toHaveText('<p>A spoon of <strong>beech</strong> wood, oiled.</p>');
});

test('a conflict in Polish: take the colleague\'s version everywhere', async ({ page }) => {
  allowConsoleErrors(/status of 412 .*\/save-product-description/);
  await signIn(page, base());
  await page.goto(`${base()}/pl/products/101/1/pl`);
  const name = page.getByLabel('Nazwa', { exact: true });
  await expect(name).toHaveValue('Drewniana łyżka');
  await name.fill('Łyżka moja');
  await colleagueSaves(page, 101, 1, { name: 'Łyżka kolegi' });
  await page.keyboard.press('Control+s');
  const conflict = page.getByTestId('conflict');
  await expect(conflict).toContainText('zmienione przez obie strony');
  await screenshot(page, 'conflict-pl');
  await page.getByTestId('conflict-all-theirs').click();
  await page.getByTestId('conflict-save').click();
  // Nothing of the person's is left to save: the colleague's text simply stays.
  await expect(conflict).toHaveCount(0);
  await expect(name).toHaveValue('Łyżka kolegi');
  await expect(page.getByTestId('dirty-bar')).toHaveCount(0);
});

test('history with a diff per entry, restore through the server, editor reloaded', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/products/102/1/en`);
  const name = page.getByLabel('Name', { exact: true });
  await expect(name).toHaveValue('Wooden bowl');
  await page.getByTestId('open-history').click();
  await expect(page.getByTestId('history-empty')).toHaveText('No changes have been saved yet.');
  await screenshot(page, 'history-empty');

  await name.fill('Wooden salad bowl');
  await page.getByTestId('save').click();
  await expect(page.getByText('The product description has been saved.')).toBeVisible();
  await name.fill('Wooden salad bowl XL');
  await page.getByLabel('Short description', { exact: true }).fill('<p>A large salad bowl.</p>');
  await page.getByTestId('save').click();
  await expect(page.getByText('The product description has been saved.')).toBeVisible();

  const entries = page.getByTestId('history-entry');
  await expect(entries).toHaveCount(3);
  // Newest first; the diff of an entry strikes out its old words and marks the new ones.
  const newestName = page.locator('[data-testid="history-entry"][data-field="name"]').first();
  await expect(newestName.locator('del')).toHaveCount(0);
  await expect(newestName.locator('ins')).toHaveText([' XL']);
  await expect(entries.last()).toContainText('demo@zoreziva.localhost');
  await expect(entries.last().locator('ins')).toHaveText(['salad ']);
  await screenshot(page, 'history');

  const restore = page.waitForRequest((r) => r.url().includes(`${PRODUCT_API}/restore`));
  await entries.last().getByTestId('history-restore').click();
  expect((await restore).headers()['if-match']).toBeTruthy();
  await expect(page.getByText('The product description has been saved.')).toBeVisible();
  await expect(name).toHaveValue('Wooden bowl');
  await expect(page.getByLabel('Short description', { exact: true })).toHaveText('<p>A large salad bowl.</p>');
  // The restore is a save like any other: recorded, and the editor holds the new tag.
  await expect(entries).toHaveCount(4);
  await expect(entries.first()).toContainText('Name');
  await name.fill('Wooden bowl again');
  await page.getByTestId('save').click();
  await expect(page.getByText('The product description has been saved.')).toBeVisible();
  await expect(page.getByTestId('conflict')).toHaveCount(0);
  await screenshot(page, 'history-restored');
});

test('history in Polish, and a restore over a colleague\'s newer save is refused', async ({ page }) => {
  allowConsoleErrors(/status of 412 .*\/restore/);
  await signIn(page, base());
  await page.goto(`${base()}/pl/products/102/1/pl`);
  const name = page.getByLabel('Nazwa', { exact: true });
  await expect(name).toHaveValue('Drewniana miska');
  await name.fill('Drewniana miska na sałatę');
  await page.getByTestId('save').click();
  await expect(page.getByText('Opis produktu został zapisany.')).toBeVisible();
  await page.getByRole('button', { name: 'Historia zmian' }).click();
  const entries = page.getByTestId('history-entry');
  await expect(entries).toHaveCount(1);
  await expect(entries.first()).toContainText('Nazwa');
  await screenshot(page, 'history-pl');

  await colleagueSaves(page, 102, 1, { name: 'Miska kolegi' });
  await entries.first().getByRole('button', { name: /Przywróć poprzedni tekst: pole Nazwa/ }).click();
  await expect(page.getByTestId('history').getByRole('alert')).toContainText('Tekst zmienił się od czasu wczytania.');
  await screenshot(page, 'history-restore-stale-pl');
  // A fresh read brings the colleague's text and its tag; the restore then goes through.
  await page.getByTestId('history-reload').click();
  await expect(name).toHaveValue('Miska kolegi');
  await page.getByTestId('history-entry').last().getByRole('button', { name: /Przywróć poprzedni tekst: pole Nazwa/ }).click();
  await expect(page.getByText('Opis produktu został zapisany.')).toBeVisible();
  await expect(name).toHaveValue('Drewniana miska');
});

test('translation review marks a changed markup structure and asks before accepting it', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/products/103/1/en`);
  const description = page.getByLabel('Description', { exact: true });
  await expect(description).toHaveText(/^<p>A board of <strong>oak<\/strong>/);
  await page.getByTestId('open-translate').click();
  await page.getByLabel('Translate from').selectOption('pl');
  await steer('openai', { brokenStructure: true });
  try {
    await page.getByTestId('translate').click();
    const row = page.locator('.review-row[data-field="description"]');
    await expect(row.getByTestId('structure-flag')).toHaveText('markup structure changed');
    const list = row.getByTestId('structure-differences');
    await expect(list).toContainText('The element <strong> is missing');
    await expect(list).toContainText('The attribute href of <a>');
    await expect(list).toContainText('https://elsewhere.example/');
    await expect(list).toContainText('The element <br> was added');
    // A plain-text field is never flagged.
    await expect(page.locator('.review-row[data-field="name"]').getByTestId('structure-flag')).toHaveCount(0);
    await expect(page.getByTestId('translate-panel')).toContainText('Fields with a changed markup structure: 3');
    await screenshot(page, 'translate-structure');

    // Accept all leaves the flagged fields alone.
    await page.getByTestId('accept-all').click();
    await expect(page.getByLabel('Name', { exact: true })).toHaveValue('[en] Drewniana deska do krojenia');
    await expect(description).toHaveText(/^<p>A board of <strong>oak<\/strong>/);

    await row.getByTestId('accept-description').click();
    await expect(row.getByRole('alert')).toHaveText('The model changed the markup structure of this field. Accept this proposal anyway?');
    await expect(description).toHaveText(/^<p>A board of <strong>oak<\/strong>/);
    await screenshot(page, 'translate-structure-confirm');
    await row.getByTestId('accept-confirm-description').click();
    await expect(row).toContainText('Accepted');
    await expect(description).toHaveText(/^\[en\] <p>Deska z dębu\./);
  } finally {
    await steer('openai', {});
  }
});

test('structure warnings in Polish', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/pl/products/103/1/pl`);
  await expect(page.getByLabel('Nazwa', { exact: true })).toHaveValue('Drewniana deska do krojenia');
  await page.getByTestId('open-translate').click();
  await page.getByLabel('Tłumacz z języka').selectOption('en');
  await steer('openai', { brokenStructure: true });
  try {
    await page.getByTestId('translate').click();
    const row = page.locator('.review-row[data-field="description"]');
    await expect(row.getByTestId('structure-differences')).toContainText('Brakuje elementu <strong>');
    await row.getByTestId('accept-description').click();
    await expect(row.getByRole('alert')).toContainText('Na pewno przyjąć tę propozycję?');
    await screenshot(page, 'translate-structure-pl');
  } finally {
    await steer('openai', {});
  }
});
