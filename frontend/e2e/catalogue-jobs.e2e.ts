import { allowConsoleErrors, expect, test, type Page } from './support/test';
import { base, screenshot, signIn } from './support/helpers';

const PRODUCT_API = '/api/v1/restricted/product-description';
// Each run works in a shop of its own, made through the API at its start, so the suite can run
// again on the same database: 301 and 302 only in Polish, 303 in both.
let SHOP = 0;

const SHOP_TEXTS: Array<[number, number, Record<string, string>]> = [
  [301, 1, { name: 'Gliniany kubek', description: '<p>Kubek z <strong>gliny</strong>.</p>', description_short: '<p>Kubek.</p>', meta_title: 'Gliniany kubek', meta_description: 'Gliniany kubek.', available_now: 'Dostępny', available_later: 'Na zamówienie', usage: '<p>Myć ręcznie.</p>' }],
  [302, 1, { name: 'Porcelanowy talerz', description: '<p>Talerz z <strong>porcelany</strong>.</p>', description_short: '<p>Talerz.</p>', meta_title: 'Porcelanowy talerz', meta_description: 'Porcelanowy talerz.', available_now: 'Dostępny', available_later: 'Na zamówienie', usage: '<p>Można myć w zmywarce.</p>' }],
  [303, 1, { name: 'Szklany dzbanek', description: '<p>Dzbanek ze <strong>szkła</strong>.</p>', description_short: '<p>Dzbanek.</p>', meta_title: 'Szklany dzbanek', meta_description: 'Szklany dzbanek.', available_now: 'Dostępny', available_later: 'Na zamówienie', usage: '<p>Myć ręcznie.</p>' }],
  [303, 2, { name: 'Glass jug', description: '<p>A jug of <strong>glass</strong>.</p>', description_short: '<p>A jug.</p>', meta_title: 'Glass jug', meta_description: 'A glass jug.', available_now: 'In stock', available_later: 'To order', usage: '<p>Wash by hand.</p>' }],
];

async function seedShop(page: Page): Promise<void> {
  SHOP = 1000 + Math.floor(Math.random() * 1_000_000);
  for (const [product, langId, texts] of SHOP_TEXTS) {
    const query = `productID=${product}&productShopID=${SHOP}&productLangID=${langId}`;
    const saved = await page.request.post(`${base()}${PRODUCT_API}/save-product-description?${query}`, { data: texts });
    expect(saved.status()).toBe(200);
  }
}

// A save through the API, as another editor's tab would make it (with the row's tag when it has one).
async function saveAsColleague(page: Page, product: number, langId: number, updates: Record<string, string>): Promise<void> {
  const query = `productID=${product}&productShopID=${SHOP}&productLangID=${langId}`;
  const read = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?${query}`);
  const tag = read.headers()['etag'];
  const saved = await page.request.post(`${base()}${PRODUCT_API}/save-product-description?${query}`, {
    headers: tag ? { 'If-Match': tag } : {},
    data: updates,
  });
  expect(saved.status()).toBe(200);
}

async function openCatalogue(page: Page, lang: 'en' | 'pl'): Promise<void> {
  await page.goto(`${base()}/${lang}/catalogue`);
  await expect(page.getByRole('heading', { level: 1 })).toBeVisible();
  await page.locator('#cat-shop').fill(String(SHOP));
  await expect(page.getByTestId('coverage-2')).toBeVisible();
}

async function runJobToTheEnd(page: Page, startButton: string): Promise<void> {
  await page.getByTestId(startButton).click();
  await expect(page.getByTestId('job-estimate')).toBeVisible();
  await page.getByTestId('start-job').click();
  await expect(page).toHaveURL(/\/jobs\?job=\d+/);
  const job = page.locator('[aria-current="true"]');
  await expect(job.getByTestId('job-state')).toHaveText('done', { timeout: 30_000 });
}

test('translate the missing texts of a shop, review, approve and see them current; a conflict on approve', async ({ page }) => {
  // The conflict on approve is a 412 on purpose.
  allowConsoleErrors(/status of 412 .*draft\/approve/);
  await signIn(page, base());
  await seedShop(page);
  // The Polish text of 303 changes: its English text is out of date now.
  await saveAsColleague(page, 303, 1, { meta_title: 'Szklany dzbanek na wodę' });
  await openCatalogue(page, 'en');
  const english = page.getByTestId('coverage-2');
  await expect(english.getByTestId('show-2-missing')).toContainText('missing: 2');
  await expect(english.getByTestId('show-2-stale')).toContainText('out of date: 1');
  await screenshot(page, 'catalogue-coverage-en');

  await page.getByTestId('translate-missing-2').click();
  await expect(page.getByTestId('job-estimate')).toContainText('Texts to translate: 2');
  await screenshot(page, 'catalogue-job-dialog-en');
  await page.getByTestId('start-job').click();
  await expect(page).toHaveURL(/\/jobs\?job=\d+/);
  const job = page.locator('[aria-current="true"]');
  await expect(job.getByTestId('job-state')).toHaveText('done', { timeout: 30_000 });
  await expect(job.getByTestId('job-counts')).toContainText('2 / 2');
  await screenshot(page, 'catalogue-jobs-en');

  await job.getByTestId('review-job').click();
  await expect(page.getByTestId('draft')).toBeVisible();
  await expect(page.getByTestId('review-position')).toHaveText('1 / 2');
  // The drafts come in the order the workers finished them: note which product is first.
  const edited = Number(/(\d+)/.exec((await page.getByTestId('draft').locator('h2').textContent()) ?? '')?.[1]);
  expect([301, 302]).toContain(edited);
  await page.getByTestId('proposal-name').fill('Clay mug');
  await screenshot(page, 'catalogue-review-en');
  await page.getByTestId('proposal-name').press('Control+Enter');
  await expect(page.getByText('The draft was approved and saved.')).toBeVisible();
  await expect(page.getByTestId('review-position')).toHaveText('1 / 1');
  await page.getByTestId('approve-unflagged').click();
  await expect(page.getByTestId('review-empty')).toBeVisible();

  await openCatalogue(page, 'en');
  await expect(english.getByTestId('show-2-missing')).toContainText('missing: 0');
  await expect(english.getByTestId('show-2-current')).toContainText('current: 2');
  const mug = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?productID=${edited}&productShopID=${SHOP}&productLangID=2`);
  expect((await mug.json()).name).toBe('Clay mug');

  // The out-of-date one: a colleague edits the English text while its draft waits.
  await runJobToTheEnd(page, 'translate-stale-2');
  await page.locator('[aria-current="true"]').getByTestId('review-job').click();
  await expect(page.getByTestId('draft')).toBeVisible();
  await saveAsColleague(page, 303, 2, { name: 'Glass water jug' });
  await page.getByTestId('approve-draft').click();
  await expect(page.getByText('The text in this language changed meanwhile.', { exact: false })).toBeVisible();
  await expect(page.getByTestId('draft')).toContainText('Glass water jug');

  // The editor of that text says a draft waits for it.
  await page.goto(`${base()}/en/products/303/${SHOP}/en`);
  await expect(page.getByTestId('draft-waiting')).toBeVisible();
  await screenshot(page, 'catalogue-editor-draft-en');

  // The same screens in Polish.
  await openCatalogue(page, 'pl');
  await screenshot(page, 'catalogue-coverage-pl');
  await page.goto(`${base()}/pl/jobs`);
  await expect(page.getByRole('heading', { level: 1, name: 'Zadania tłumaczeń' })).toBeVisible();
  await screenshot(page, 'catalogue-jobs-pl');
  await page.goto(`${base()}/pl/review?shop=${SHOP}`);
  await expect(page.getByTestId('draft')).toBeVisible();
  await screenshot(page, 'catalogue-review-pl');
});
