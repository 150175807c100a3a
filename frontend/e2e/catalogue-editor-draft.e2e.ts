import { expect, test, type Page } from './support/test';
import { base, screenshot, signIn } from './support/helpers';

const PRODUCT_API = '/api/v1/restricted/product-description';
// A shop of its own per run, so the suite can run again on the same database: 311 only in Polish.
let SHOP = 0;

async function seedShop(page: Page): Promise<void> {
  SHOP = 1000 + Math.floor(Math.random() * 1_000_000);
  const texts = {
    name: 'Kamionkowa miska', description: '<p>Miska z <strong>kamionki</strong>.</p>', description_short: '<p>Miska.</p>', meta_title: 'Kamionkowa miska',
    meta_description: 'Kamionkowa miska.', available_now: 'Dostępna', available_later: 'Na zamówienie', usage: '<p>Myć ręcznie.</p>',
  };
  const saved = await page.request.post(`${base()}${PRODUCT_API}/save-product-description?productID=311&productShopID=${SHOP}&productLangID=1`, { data: texts });
  expect(saved.status()).toBe(200);
}

async function translateInEditor(page: Page, uiLang: 'en' | 'pl', englishExists: boolean): Promise<void> {
  await page.goto(`${base()}/${uiLang}/products/311/${SHOP}/en`);
  if (englishExists) {
    await expect(page.getByTestId('open-translate')).toBeVisible();
    await page.getByTestId('open-translate').click();
    await page.locator('#translate-source').selectOption('pl');
  } else {
    // No English text yet: the editor offers to start from a translation of the Polish one.
    await expect(page.getByTestId('translate-from-pl')).toBeVisible();
    await page.getByTestId('translate-from-pl').click();
  }
  await expect(page.getByTestId('translate-panel')).toBeVisible();
  await page.getByTestId('translate').click();
  await expect(page.locator('.review-row[data-field="name"]')).toContainText('[en] Kamionkowa miska');
}

test('the editor keeps a machine translation as a draft, which is approved on the Review screen', async ({ page }) => {
  await signIn(page, base());
  await seedShop(page);
  await translateInEditor(page, 'en', false);
  await screenshot(page, 'editor-save-as-draft-en');
  await page.getByTestId('save-as-draft').click();
  await expect(page.getByTestId('saved-as-draft')).toContainText('The translation was saved as a draft for review.');
  await screenshot(page, 'editor-saved-as-draft-en');
  // The form is untouched and nothing reached the shop's table.
  await expect(page.getByLabel('Name', { exact: true })).toHaveValue('');
  const before = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?productID=311&productShopID=${SHOP}&productLangID=2`);
  expect(before.status()).not.toBe(200);

  // To the Review screen, filtered to this product: the draft is there and is approved as any other.
  await page.getByTestId('saved-as-draft').getByRole('link').click();
  await expect(page).toHaveURL(/\/review\?/);
  await expect(page.getByTestId('draft')).toContainText('Kamionkowa miska');
  await expect(page.getByTestId('proposal-name')).toHaveValue('[en] Kamionkowa miska');
  await page.getByTestId('approve-draft').click();
  await expect(page.getByText('The draft was approved and saved.')).toBeVisible();
  const after = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?productID=311&productShopID=${SHOP}&productLangID=2`);
  expect((await after.json()).name).toBe('[en] Kamionkowa miska');

  // The same in Polish.
  await translateInEditor(page, 'pl', true);
  await page.getByTestId('save-as-draft').click();
  await expect(page.getByTestId('saved-as-draft')).toContainText('Tłumaczenie zapisano jako propozycję do przeglądu.');
  await screenshot(page, 'editor-saved-as-draft-pl');
});
