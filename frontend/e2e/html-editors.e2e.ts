import { expect, test, type Page } from './support/test';
import { base, screenshot, signIn, steer } from './support/helpers';
import { restoreProductTexts } from './support/product-texts';

const PRODUCT_API = '/api/v1/restricted/product-description';

test.beforeEach(() => restoreProductTexts());

async function readTexts(page: Page, product: number, langId: number): Promise<Record<string, string>> {
  const res = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?productID=${product}&productShopID=1&productLangID=${langId}`);
  expect(res.status()).toBe(200);
  return (await res.json()) as Record<string, string>;
}

async function storeTexts(page: Page, product: number, langId: number, updates: Record<string, string>): Promise<void> {
  const query = `productID=${product}&productShopID=1&productLangID=${langId}`;
  const read = await page.request.get(`${base()}${PRODUCT_API}/get-product-description?${query}`);
  const saved = await page.request.post(`${base()}${PRODUCT_API}/save-product-description?${query}`, {
    headers: { 'If-Match': read.headers()['etag']! },
    data: updates,
  });
  expect(saved.status()).toBe(200);
}

// The source editor's text, line by line as CodeMirror shows it.
async function sourceText(page: Page, field: string): Promise<string> {
  return page.locator(`#field-${field}`).evaluate((el) => Array.from(el.querySelectorAll('.cm-line')).map((l) => l.textContent).join('\n'));
}

// About 5 KB of what shop descriptions hold, laid out on lines of their own and indented by hand.
function longDescription(): string {
  const blocks = ['<h2>Ceramic mug, made by hand</h2>'];
  for (let i = 1; i <= 24; i++) {
    blocks.push(`<p>Care ${i}: wash the mug in warm water with a <strong>soft</strong> sponge, <em>never</em> in a dishwasher, and dry it <b>at once</b> with a <a href="https://shop.example/care/${i}">linen cloth</a>.</p>`);
    if (i === 12) blocks.push('<p>Made in Bolesławiec.</p>');
  }
  blocks.push('<ul>\n  <li>Capacity: 330 ml</li>\n  <li>Height: 9.5 cm<br />with the lid: 11 cm</li>\n</ul>');
  blocks.push('<ol start="2">\n  <li><i>Glazed</i> twice</li>\n</ol>');
  blocks.push('<table><tbody><tr><th>Size</th><td>330 ml</td></tr><tr><th>Glaze</th><td>Matte &amp; food-safe</td></tr></tbody></table>');
  return blocks.join('\n\n');
}

test('visual editor: a 5 KB description edited, saved and read back byte for byte', async ({ page }) => {
  await signIn(page, base());
  const original = longDescription();
  expect(new TextEncoder().encode(original).length).toBeGreaterThan(5000);
  await storeTexts(page, 1, 2, { description: original });

  await page.goto(`${base()}/en/products/1/1/en`);
  await page.getByTestId('mode-visual-description').click();
  await expect(page.getByTestId('editor-description')).toHaveAttribute('data-mode', 'visual');
  const editor = page.locator('#field-description');
  await expect(editor.locator('table')).toBeVisible();
  // Opening and looking changes nothing.
  await expect(page.getByTestId('dirty-bar')).toHaveCount(0);

  await editor.locator('h2').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' (new)');
  const made = editor.locator('p', { hasText: 'Made in Bolesławiec.' });
  await made.click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Since 1950.');
  // The caret back before ". Since 1950.", then the word selected by the keyboard.
  for (let i = 0; i < ' Since 1950.'.length + 1; i++) await page.keyboard.press('ArrowLeft');
  for (let i = 0; i < 'Bolesławiec'.length; i++) await page.keyboard.press('Shift+ArrowLeft');
  await page.getByTestId('tool-bold').click();
  await expect(made.locator('strong')).toHaveText('Bolesławiec');
  await expect(page.getByTestId('dirty-bar')).toContainText('Unsaved changes in fields: 1');
  await screenshot(page, 'editor-visual');
  // Tab moves between a table's cells; Escape, then Tab, leaves the field.
  await editor.locator('td').first().click();
  await page.keyboard.press('Tab');
  await expect(editor).toBeFocused();
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  await expect(editor).not.toBeFocused();

  await page.getByTestId('save').click();
  // The checks against the Polish text warn (its numbers and links are not these); saved anyway.
  await page.getByTestId('save-anyway').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  const expected = original
    .replace('<h2>Ceramic mug, made by hand</h2>', '<h2>Ceramic mug, made by hand (new)</h2>')
    .replace('<p>Made in Bolesławiec.</p>', '<p>Made in <strong>Bolesławiec</strong>. Since 1950.</p>');
  expect((await readTexts(page, 1, 2)).description).toBe(expected);

  // Reloaded, the field opens in the visual editor again and leaves the text as it is.
  await page.reload();
  await expect(page.getByTestId('editor-description')).toHaveAttribute('data-mode', 'visual');
  await expect(page.locator('#field-description strong').first()).toBeVisible();
  await expect(page.getByTestId('mode-visual-description')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('dirty-bar')).toHaveCount(0);
  // To source and back: not a character changes.
  await page.getByTestId('mode-source-description').click();
  await expect(page.locator('#field-description .cm-line').first()).toHaveText('<h2>Ceramic mug, made by hand (new)</h2>');
  await page.getByTestId('mode-visual-description').click();
  await expect(page.locator('#field-description h2')).toHaveText('Ceramic mug, made by hand (new)');
  await expect(page.getByTestId('dirty-bar')).toHaveCount(0);
  await page.goto(`${base()}/pl/products/1/1/en`);
  await expect(page.locator('#field-description h2')).toHaveText('Ceramic mug, made by hand (new)');
  await screenshot(page, 'editor-visual-pl');
  expect((await readTexts(page, 1, 2)).description).toBe(expected);
});

test('source editor: Tab indents, Escape then Tab leaves, Format, problems marked at their line', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/products/2/1/en`);
  const field = page.locator('#field-description');
  await expect(field).toHaveText(/^<h2>Linen tablecloth<\/h2>/);
  await expect(page.getByTestId('mode-source-description')).toHaveAttribute('aria-pressed', 'true');

  await field.fill('<ul><li>Linen</li><li>Woven in Poland</li></ul><pre>  keep\n    this</pre><p>Size: <em>140</em> <b>cm</b></p>');
  await page.getByTestId('format-description').click();
  await expect.poll(() => sourceText(page, 'description')).toBe(
    '<ul>\n  <li>Linen</li>\n  <li>Woven in Poland</li>\n</ul>\n<pre>  keep\n    this</pre>\n<p>Size: <em>140</em> <b>cm</b></p>',
  );

  // Tab indents the line and keeps the focus; Escape, then Tab, moves on.
  await field.locator('.cm-line', { hasText: '<p>Size:' }).click();
  await page.keyboard.press('Home');
  await page.keyboard.press('Tab');
  await expect(field.locator('.cm-line').last()).toHaveText('  <p>Size: <em>140</em> <b>cm</b></p>');
  await expect(field).toBeFocused();
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  await expect(field).not.toBeFocused();

  // The markup check's problem, on the line it is on.
  await field.fill('<p>Linen</p>\n<p>Woven\n<script>alert(1)</script></p>');
  await expect(page.getByTestId('problem-description')).toContainText('The element <script> is not allowed');
  await expect(field.locator('.cm-line').nth(2).locator('.cm-lintRange-error')).toHaveCount(1);
  await expect(field.locator('.cm-line').nth(0).locator('.cm-lintRange-error')).toHaveCount(0);
  await expect(page.locator('[data-testid="editor-description"] .cm-lint-marker-error')).toHaveCount(1);
  await screenshot(page, 'editor-source-problem');
  await page.goto(`${base()}/pl/products/2/1/pl`);
  await expect(page.locator('#field-description')).toHaveText(/^<h2>Lniany obrus<\/h2>/);
  await screenshot(page, 'editor-source-pl');
});

test('a text the visual editor cannot keep opens in source mode with the reason; switching asks', async ({ page }) => {
  await signIn(page, base());
  // The person prefers the visual editor for descriptions.
  await page.goto(`${base()}/en/products/2/1/en`);
  await page.getByTestId('mode-visual-description').click();
  await expect(page.getByTestId('editor-description')).toHaveAttribute('data-mode', 'visual');
  const kept = '<p class="lead">Natural linen.</p>\n<p>Softer with every wash.</p>';
  await storeTexts(page, 2, 2, { description: kept });

  await page.reload();
  await expect(page.getByTestId('source-reason-description')).toHaveText(
    'This text opens in source mode: the visual editor would not keep class (<p>).',
  );
  await expect(page.getByTestId('mode-source-description')).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(() => sourceText(page, 'description')).toBe(kept);
  await screenshot(page, 'editor-visual-cannot-keep');

  // Switching asks; cancelled, nothing changes.
  await page.getByTestId('mode-visual-description').click();
  const dialog = page.getByTestId('confirm-dialog');
  await expect(dialog).toContainText('The visual editor cannot keep class (<p>).');
  await screenshot(page, 'editor-visual-switch-asks');
  await dialog.getByTestId('confirm-cancel').click();
  await expect(page.getByTestId('mode-source-description')).toHaveAttribute('aria-pressed', 'true');
  await expect.poll(() => sourceText(page, 'description')).toBe(kept);

  // Switched anyway: still unchanged until something is written there.
  await page.getByTestId('mode-visual-description').click();
  await page.getByTestId('confirm-ok').click();
  await expect(page.getByTestId('editor-description')).toHaveAttribute('data-mode', 'visual');
  const editor = page.locator('#field-description');
  await expect(page.getByTestId('dirty-bar')).toHaveCount(0);
  await editor.locator('p').last().click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Really.');
  // A link on the word: an address that would run code is not taken, a web address is.
  await page.keyboard.press('ArrowLeft');
  for (let i = 0; i < 'Really'.length; i++) await page.keyboard.press('Shift+ArrowLeft');
  page.once('dialog', (d) => void d.accept('javascript:alert(1)'));
  await page.getByTestId('tool-link').click();
  await expect(editor.locator('a')).toHaveCount(0);
  page.once('dialog', (d) => void d.accept('https://shop.example/linen?a=1&b=2'));
  await page.getByTestId('tool-link').click();
  await expect(editor.locator('a')).toHaveText('Really');
  await page.getByTestId('mode-source-description').click();
  await expect.poll(() => sourceText(page, 'description')).toBe(
    '<p>Natural linen.</p><p>Softer with every wash. <a href="https://shop.example/linen?a=1&amp;b=2">Really</a>.</p>',
  );

  // Back to the visual editor, which is remembered; the stored text still opens in source mode.
  await page.getByTestId('mode-visual-description').click();
  await expect(page.getByTestId('editor-description')).toHaveAttribute('data-mode', 'visual');
  page.once('dialog', (d) => void d.accept());
  await page.goto(`${base()}/pl/products/2/1/en`);
  await expect(page.getByTestId('source-reason-description')).toHaveText(
    'Ten tekst otwiera się w trybie źródłowym: edytor wizualny nie zachowałby class (<p>).',
  );
  await screenshot(page, 'editor-visual-cannot-keep-pl');
});

test('the review shows an HTML proposal rendered beside its source', async ({ page }) => {
  await signIn(page, base());
  await steer('openai', {});
  await page.goto(`${base()}/en/products/2/1/en`);
  await page.getByTestId('open-translate').click();
  await page.getByLabel('Translate from').selectOption('pl');
  await page.getByTestId('translate').click();
  const row = page.locator('.review-row[data-field="description"]');
  await expect(row.locator('.proposal ins').first()).toBeVisible();
  const frame = row.locator('iframe.proposal-rendered');
  await expect(frame).toHaveAttribute('sandbox', '');
  await expect(frame).toHaveAttribute('title', 'The proposal as customers will see it: Description');
  await expect(page.frameLocator('.review-row[data-field="description"] iframe.proposal-rendered').locator('h2')).toHaveText('Lniany obrus');
  await expect(page.locator('.review-row[data-field="name"] iframe')).toHaveCount(0);
  await row.scrollIntoViewIfNeeded();
  await screenshot(page, 'translate-rendered');

  await page.goto(`${base()}/pl/products/2/1/en`);
  await page.getByTestId('open-translate').click();
  await page.getByLabel('Tłumacz z').selectOption('pl');
  await page.getByTestId('translate').click();
  await expect(page.locator('.review-row[data-field="description"] iframe.proposal-rendered')).toHaveAttribute('title', /Opis$/);
  await screenshot(page, 'translate-rendered-pl');
});

test('history grouped by save: restore this save puts all its fields into the form', async ({ page }) => {
  await signIn(page, base());
  await page.goto(`${base()}/en/products/2/1/en`);
  const name = page.getByLabel('Name', { exact: true });
  const short = page.locator('#field-description_short');
  await expect(name).toHaveValue('Linen tablecloth');
  await name.fill('Linen tablecloth, natural');
  await short.fill('<p>Natural linen, 140 × 220 cm, woven in Poland.</p>');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  await name.fill('Linen tablecloth, grey');
  await page.getByTestId('save').click();
  await expect(page.getByTestId('dirty-bar')).toContainText('Saved at');
  await expect(page.getByTestId('dirty-bar')).not.toContainText('Unsaved');

  await page.getByTestId('open-history').click();
  const saves = page.getByTestId('history-save');
  await expect(saves).toHaveCount(2);
  await expect(saves.nth(0).getByTestId('history-entry')).toHaveCount(1);
  await expect(saves.nth(1).getByTestId('history-entry')).toHaveCount(2);
  await expect(saves.nth(1)).toContainText('Fields changed: 2');
  await screenshot(page, 'history-by-save');

  const writes: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') writes.push(r.url());
  });
  await saves.nth(1).getByRole('button', { name: /^Restore this save/ }).click();
  await expect(name).toHaveValue('Linen tablecloth');
  await expect(short).toHaveText('<p>Natural linen tablecloth, 140 × 220 cm.</p>');
  await expect(page.getByTestId('dirty-bar')).toContainText('Unsaved changes in fields: 2');
  expect(writes).toEqual([]);
  await page.getByTestId('save').click();
  await expect(page.getByTestId('saved-at')).toBeVisible();
  expect((await readTexts(page, 2, 2)).name).toBe('Linen tablecloth');

  await page.goto(`${base()}/pl/products/2/1/en`);
  await page.getByTestId('open-history').click();
  await expect(page.getByTestId('history-save')).toHaveCount(3);
  await expect(page.getByTestId('history-save').first()).toContainText('Zmienione pola: 2');
  await screenshot(page, 'history-by-save-pl');
});
