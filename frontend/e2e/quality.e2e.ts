import { readFileSync } from 'node:fs';
import { allowConsoleErrors, expect, test, type Page } from './support/test';
import { base, expectView, screenshot, signIn } from './support/helpers';

const PRODUCT_API = '/api/v1/restricted/product-description';

// Each test works in a shop of its own, made through the API, so the suite runs again on one database.
async function seedShop(page: Page, texts: Array<[number, number, Record<string, string>]>): Promise<number> {
  const shop = 1000 + Math.floor(Math.random() * 1_000_000);
  for (const [product, langId, fields] of texts) {
    const query = `productID=${product}&productShopID=${shop}&productLangID=${langId}`;
    const saved = await page.request.post(`${base()}${PRODUCT_API}/save-product-description?${query}`, { data: fields });
    expect(saved.status()).toBe(200);
  }
  return shop;
}

const polish = (name: string, description: string): Record<string, string> => ({
  name, description, description_short: '<p>Naczynie.</p>', meta_title: name, meta_description: `${name}.`,
  available_now: 'Dostępny', available_later: 'Na zamówienie', usage: '<p>Myć ręcznie.</p>',
});

async function openGlossary(page: Page, lang: 'en' | 'pl', shop: number, heading: string): Promise<void> {
  await page.goto(`${base()}/${lang}/glossary`);
  await expectView(page, `${base()}/${lang}/glossary`, heading);
  await page.locator('#glossary-shop').fill(String(shop));
  // Polish into English: the default language is the source, the next one the target.
  await expect(page.locator('#glossary-source')).toHaveValue('1');
  await expect(page.locator('#glossary-target')).toHaveValue('2');
}

test('a glossary term the model ignored flags its draft; the draft is edited in review and approved', async ({ page }) => {
  await signIn(page, base());
  const shop = await seedShop(page, [
    [401, 1, polish('Gliniany kubek', '<p>Kubek z <strong>gliny</strong>, 250 ml.</p>')],
    [402, 1, polish('Porcelanowy talerz', '<p>Talerz z <strong>porcelany</strong>.</p>')],
  ]);

  await openGlossary(page, 'en', shop, 'Glossary');
  await expect(page.getByTestId('glossary-empty')).toBeVisible();
  await page.getByTestId('new-term-source').fill('kubek');
  await page.getByTestId('new-term-target').fill('mug');
  await page.getByTestId('new-term-note').fill('never "cup"');
  await page.getByTestId('new-term-submit').click();
  await expect(page.getByText('The term "kubek" was added.')).toBeVisible();
  await expect(page.getByTestId('term-kubek')).toContainText('mug');
  await screenshot(page, 'glossary-en');

  // A job over both products; the fake model echoes the Polish, so "kubek" stays untranslated.
  await page.goto(`${base()}/en/catalogue`);
  await expect(page.getByRole('heading', { level: 1 })).toBeVisible();
  await page.locator('#cat-shop').fill(String(shop));
  await expect(page.getByTestId('show-2-missing')).toContainText('missing: 2');
  await page.getByTestId('translate-missing-2').click();
  await expect(page.getByTestId('job-estimate')).toBeVisible();
  await page.getByTestId('start-job').click();
  await expect(page).toHaveURL(/\/jobs\?job=\d+/);
  const job = page.locator('[aria-current="true"]');
  await expect(job.getByTestId('job-state')).toHaveText('done', { timeout: 30_000 });
  await job.getByTestId('review-job').click();
  await expect(page.getByTestId('draft')).toBeVisible();
  await expect(page.getByTestId('review-position')).toHaveText(/^1 \/ 2$/);

  // Only the mug's draft has warnings: the glossary's beside its name.
  await page.getByTestId('review-flag-filter').selectOption('glossary');
  await expect(page.getByTestId('review-position')).toHaveText('1 / 1');
  await expect(page.getByTestId('draft').locator('h2')).toContainText('401');
  await expect(page.getByTestId('draft-flagged')).toBeVisible();
  await expect(page.getByTestId('flags-name')).toContainText('Glossary not followed: The term kubek must be translated as mug.');
  await expect(page.getByTestId('flags-name').locator('code')).toHaveText(['kubek', 'mug']);
  await screenshot(page, 'quality-review-flags-en');
  // In Polish, the filter taken from the address.
  const reviewAt = page.url();
  await page.goto(`${reviewAt.replace('/en/review', '/pl/review')}&flag=glossary`);
  // The sentence in Polish too, not the server's English.
  await expect(page.getByTestId('flags-name')).toContainText('Niezgodne z glosariuszem: Termin kubek należy przetłumaczyć jako mug.');
  await expect(page.getByTestId('flags-name')).not.toContainText('must be translated');
  await expect(page.getByTestId('review-flag-filter')).toHaveValue('glossary');
  await screenshot(page, 'quality-review-flags-pl');
  await page.goto(reviewAt);
  await expect(page.getByTestId('draft')).toBeVisible();
  await page.getByTestId('review-flag-filter').selectOption('glossary');
  await expect(page.getByTestId('review-position')).toHaveText('1 / 1');
  await page.getByTestId('review-flag-filter').selectOption('none');
  await expect(page.getByTestId('review-position')).toHaveText('1 / 1');
  await expect(page.getByTestId('draft').locator('h2')).toContainText('402');
  await expect(page.getByTestId('flags-name')).toHaveCount(0);

  // "Approve all unflagged" takes the plate and says it left the mug.
  await page.getByTestId('review-flag-filter').selectOption('');
  await expect(page.getByTestId('review-position')).toHaveText('1 / 2');
  await expect(page.getByText('drafts with warnings stay for review')).toBeVisible();
  await page.getByTestId('approve-unflagged').click();
  await expect(page.getByText('Drafts with warnings left for review: 1.')).toBeVisible();
  await expect(page.getByTestId('review-position')).toHaveText('1 / 1');

  // The mug is put right in review and approved.
  await expect(page.getByTestId('draft').locator('h2')).toContainText('401');
  await page.getByTestId('proposal-name').fill('Clay mug');
  await page.getByTestId('proposal-meta_title').fill('Clay mug');
  await page.getByTestId('proposal-description').fill('<p>A mug of <strong>clay</strong>, 250 ml.</p>');
  await page.getByTestId('approve-draft').click();
  await expect(page.getByText('The draft was approved and saved.')).toBeVisible();
  await expect(page.getByTestId('review-empty')).toBeVisible();
  const mug = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?productID=401&productShopID=${shop}&productLangID=2`);
  expect((await mug.json()).name).toBe('Clay mug');

  // The stored texts answer no glossary warning on the name any more.
  const checks = await page.request.get(`${base()}${PRODUCT_API}/checks?productID=401&productShopID=${shop}&productLangID=2&sourceLangID=1`);
  expect(checks.status()).toBe(200);
  const flags = (await checks.json()).flags as Array<{ check: string; field: string }>;
  expect(flags.filter((f) => f.field === 'name' && f.check === 'glossary')).toEqual([]);

  // The same screens in Polish.
  await openGlossary(page, 'pl', shop, 'Glosariusz');
  await expect(page.getByTestId('term-kubek')).toBeVisible();
  await screenshot(page, 'glossary-pl');
});

test('glossary import: a dry run shows what would change, only a confirmed file without errors is written; edit, history, export, delete', async ({ page }) => {
  await signIn(page, base());
  const shop = await seedShop(page, [[410, 1, polish('Drewniana łyżka', '<p>Łyżka.</p>')]]);
  await openGlossary(page, 'pl', shop, 'Glosariusz');
  await page.getByTestId('glossary-open-import').click();
  const file = page.getByTestId('import-file');

  // A file with a bad line: the report names it and nothing can be written.
  await file.setInputFiles({
    name: 'zle.csv', mimeType: 'text/csv',
    buffer: Buffer.from('source,target,kind,case_sensitive,note\nłyżka,spoon,translate,false,\nQel,Qel,sometimes,true,marka\n'),
  });
  await expect(page.getByTestId('import-errors')).toHaveText('Błędy: 1');
  await expect(page.getByTestId('import-report')).toContainText('Wiersz 3');
  await expect(page.getByTestId('import-confirm')).toBeDisabled();
  await screenshot(page, 'glossary-import-errors-pl');

  // A good file (with a spreadsheet's byte-order mark): two new terms, written on confirmation.
  await file.setInputFiles({
    name: 'glosariusz.csv', mimeType: 'text/csv',
    buffer: Buffer.from('\uFEFFsource,target,kind,case_sensitive,note\nłyżka,spoon,translate,false,\n"Qel, Studio",,keep,true,"marka, nie tłumaczyć"\n'),
  });
  await expect(page.getByTestId('import-added')).toHaveText('Nowe: 2');
  await expect(page.getByTestId('import-errors')).toHaveText('Błędy: 0');
  await expect(page.getByTestId('glossary-empty')).toBeVisible();
  await screenshot(page, 'glossary-import-dry-run-pl');
  await page.getByTestId('import-confirm').click();
  await expect(page.getByText('Zaimportowano: nowe 2, zmienione 0.')).toBeVisible();
  await expect(page.getByTestId('term-łyżka')).toContainText('spoon');
  await expect(page.getByTestId('term-Qel, Studio')).toContainText('zostaw bez zmian');

  // A second file changes one term and leaves the other.
  await page.getByTestId('glossary-open-import').click();
  await file.setInputFiles({
    name: 'zmiana.csv', mimeType: 'text/csv',
    buffer: Buffer.from('source,target,kind,case_sensitive,note\nłyżka,wooden spoon,translate,false,\n"Qel, Studio",,keep,true,"marka, nie tłumaczyć"\n'),
  });
  await expect(page.getByTestId('import-updated')).toHaveText('Zmienione: 1');
  await expect(page.getByTestId('import-unchanged')).toHaveText('Bez zmian: 1');
  await expect(page.getByTestId('import-report')).toContainText('wooden spoon');
  await page.getByTestId('import-confirm').click();
  await expect(page.getByTestId('term-łyżka')).toContainText('wooden spoon');

  // Edited in place; its history tells the import and the change.
  await page.getByTestId('term-łyżka').getByTestId('term-edit').click();
  const target = page.locator('tr.editing input[id$="-target"]');
  await expect(target).toHaveValue('wooden spoon');
  await target.fill('spoon');
  await page.getByRole('button', { name: 'Zapisz termin' }).click();
  await expect(page.getByText('Zapisano termin „łyżka”.')).toBeVisible();
  await page.getByTestId('term-łyżka').getByRole('button', { name: 'Historia terminu łyżka' }).click();
  const history = page.getByTestId('term-history');
  await expect(history).toContainText('Zmieniony');
  await expect(history).toContainText('Zaimportowany');
  await screenshot(page, 'glossary-history-pl');

  // The export is the glossary as a CSV file.
  const download = page.waitForEvent('download');
  await page.getByTestId('glossary-export').click();
  const csv = readFileSync(await (await download).path(), 'utf8');
  expect(csv.split(/\r?\n/)[0]).toBe('source,target,kind,case_sensitive,note');
  expect(csv).toContain('"Qel, Studio"');
  expect(csv).toContain('łyżka,spoon,translate,false,');

  // Deleting asks first.
  await page.getByTestId('term-łyżka').getByTestId('term-delete').click();
  await expect(page.getByTestId('confirm-dialog')).toContainText('„łyżka”');
  await screenshot(page, 'glossary-delete-pl');
  await page.getByTestId('confirm-ok').click();
  await expect(page.getByText('Usunięto termin „łyżka”.')).toBeVisible();
  await expect(page.getByTestId('term-łyżka')).toHaveCount(0);

  // Search, in English.
  await openGlossary(page, 'en', shop, 'Glossary');
  await page.getByTestId('glossary-search').fill('studio');
  await expect(page.getByTestId('term-Qel, Studio')).toBeVisible();
  await page.getByTestId('glossary-search').fill('nothing like it');
  await expect(page.getByText('No term matches the search.')).toBeVisible();
  await page.getByTestId('glossary-search').fill('');
  await page.getByTestId('glossary-open-import').click();
  await file.setInputFiles({ name: 'terms.csv', mimeType: 'text/csv', buffer: Buffer.from('source,target\nQel, Studio,Qel Studio\n') });
  await expect(page.getByTestId('import-report')).toBeVisible();
  await screenshot(page, 'glossary-import-en');
});

test('an editor reads the glossary but does not change it', async ({ page }) => {
  await signIn(page, base(), 'editor@zoreziva.localhost');
  await page.goto(`${base()}/en/glossary`);
  await expectView(page, `${base()}/en/glossary`, 'Glossary');
  await expect(page.getByText('Administrators change the glossary.')).toBeVisible();
  await expect(page.getByTestId('new-term-source')).toHaveCount(0);
  await expect(page.getByTestId('glossary-open-import')).toHaveCount(0);
  await expect(page.getByTestId('glossary-export')).toBeVisible();
});

test('language styles: an administrator sets the formality and the note of a language', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/settings`);
  await page.getByTestId('language-styles-link').click();
  await expectView(page, `${base()}/en/admin/languages`, 'Language styles');
  const english = page.getByTestId('style-2');
  await english.getByTestId('style-2-formality').selectOption('formal');
  await english.getByTestId('style-2-note').fill('Address the customer as "you", never by first name.');
  await english.getByTestId('style-2-save').click();
  await expect(page.getByText('The style of English was saved.')).toBeVisible();
  await screenshot(page, 'language-styles-en');

  await page.goto(`${base()}/pl/admin/languages`);
  await expectView(page, `${base()}/pl/admin/languages`, 'Style języków');
  await expect(page.getByTestId('style-2-formality')).toHaveValue('formal');
  await expect(page.getByTestId('style-2-note')).toHaveValue('Address the customer as "you", never by first name.');
  await screenshot(page, 'language-styles-pl');
  // Back to unset, as the other tests expect the request to the model.
  await page.getByTestId('style-2-formality').selectOption('');
  await page.getByTestId('style-2-note').fill('');
  await page.getByTestId('style-2-save').click();
  await expect(page.getByText('Zapisano styl języka', { exact: false })).toBeVisible();
});

test('the editor checks before a save: warnings beside their fields, back to edit, save anyway; a check that cannot run does not stop the save', async ({ page }) => {
  await signIn(page, base());
  const shop = await seedShop(page, [
    [420, 1, polish('Gliniany dzbanek', '<p>Dzbanek na 1,5 l wody.</p>')],
    [420, 2, { ...polish('Clay jug', '<p>A jug for 1.5 l of water.</p>'), available_now: 'In stock', available_later: 'To order' }],
  ]);
  await page.goto(`${base()}/en/products/420/${shop}/en`);
  const description = page.getByLabel('Description', { exact: true });
  await expect(description).toHaveText('<p>A jug for 1.5 l of water.</p>');

  // 15 litres is not what the Polish says: the numbers check holds the save.
  await description.fill('<p>A jug for 15 l of water.</p>');
  await expect(page.getByTestId('check-source')).toHaveValue('1');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('save-flags')).toBeVisible();
  // The numbers as each text writes them.
  await expect(page.getByTestId('flags-description')).toContainText('Numbers differ from the source: In the source: 1,5; in the translation: 15.');
  await screenshot(page, 'editor-save-checks-en');

  // Back to edit: the field, its warning still beside it; put right, it saves at once.
  await page.getByTestId('back-to-edit').click();
  await expect(description).toBeFocused();
  await expect(page.getByTestId('save-anyway')).toHaveCount(0);
  await description.fill('<p>A jug for 1.5 litres of water.</p>');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  await expect(page.getByTestId('flags-description')).toHaveCount(0);

  // Saved anyway, as the person decides.
  await description.fill('<p>A jug for 2 l of water.</p>');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('save-anyway')).toBeVisible();
  await page.getByTestId('save-anyway').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  const stored = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?productID=420&productShopID=${shop}&productLangID=2`);
  expect((await stored.json()).description).toBe('<p>A jug for 2 l of water.</p>');

  // The checks cannot be reached: the save goes on as before, and says so.
  allowConsoleErrors(/product-description\/checks/);
  allowConsoleErrors(/ERR_FAILED/);
  await page.route('**/product-description/checks**', (route) => route.abort());
  await description.fill('<p>A jug for 3 l of water.</p>');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  await expect(page.getByText('The checks could not run; the text was saved without them.')).toBeVisible();
  await page.unroute('**/product-description/checks**');

  // The same question in Polish.
  await page.goto(`${base()}/pl/products/420/${shop}/en`);
  await expect(page.getByLabel('Opis', { exact: true })).toHaveText('<p>A jug for 3 l of water.</p>');
  await page.getByLabel('Opis', { exact: true }).fill('<p>A jug for 30 l of water.</p>');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('save-anyway')).toHaveText('Zapisz mimo to');
  await screenshot(page, 'editor-save-checks-pl');
});

test('the one-product machine translation shows the checks\' warnings on its proposal', async ({ page }) => {
  await signIn(page, base());
  const shop = await seedShop(page, [[430, 1, polish('Gliniany kubek', '<p>Kubek z gliny.</p>')]]);
  const added = await page.request.post(`${base()}/api/v1/restricted/glossary?productShopID=${shop}&sourceLangID=1&targetLangID=2`, {
    data: { source: 'kubek', target: 'mug', kind: 'translate', case_sensitive: false, note: '' },
  });
  expect(added.status()).toBe(201);
  await page.goto(`${base()}/en/products/430/${shop}/en`);
  await page.getByTestId('translate-from-pl').click();
  await page.getByTestId('translate').click();
  const panel = page.getByTestId('translate-panel');
  await expect(panel.getByTestId('flags-name')).toContainText('Glossary not followed');
  await screenshot(page, 'translate-proposal-flags-en');
});
