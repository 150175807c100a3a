import { expect, type Locator, type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './qel-server';
import { expectNoSeriousAxeFindings } from './axe';

export const DEMO = { email: 'demo@zoreziva.localhost', password: 'DemoPassword1' };

export const base = () => process.env.QEL_E2E_BASE!;
export const shortBase = () => process.env.QEL_E2E_SHORT_BASE!;

const shotDir = () => process.env.QEL_E2E_SCREENSHOTS ?? join(repoRoot(), 'build', 'e2e-screenshots');

// Every screen a test reaches is kept for a reviewer, at a desktop and a phone width, and
// checked by axe at both.
export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(shotDir(), { recursive: true });
  const size = page.viewportSize() ?? { width: 1280, height: 800 };
  await page.screenshot({ path: join(shotDir(), `${name}.png`), fullPage: true });
  await expectNoSeriousAxeFindings(page, `screen ${name}`);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: join(shotDir(), `${name}-narrow.png`), fullPage: true });
  await expectNoSeriousAxeFindings(page, `screen ${name}, narrow`);
  await page.setViewportSize(size);
}

// After a click or a load that changes the route: the new view is in place (its address and its
// heading) before anything on it is used. Until then the old view may still be on screen, with
// fields of the same name, and what is typed there is lost when it goes.
export async function expectView(page: Page, url: string | RegExp, heading: string | RegExp): Promise<void> {
  await expect(page).toHaveURL(url);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(heading);
}

export async function signIn(page: Page, at: string, email = DEMO.email, password = DEMO.password): Promise<void> {
  await page.goto(`${at}/pl/sign-in`);
  await expectView(page, `${at}/pl/sign-in`, 'Zaloguj się');
  await page.getByLabel('Adres e-mail').fill(email);
  await page.getByLabel('Hasło').fill(password);
  await page.getByRole('button', { name: 'Zaloguj się' }).click();
  await expect(page.getByTestId('account')).toContainText(email);
}

let counter = 0;
export function uniqueEmail(tag: string): string {
  return `${tag}-${Date.now()}-${++counter}@e2e.zoreziva.localhost`;
}

export async function steer(fake: 'google' | 'openai', body: unknown): Promise<void> {
  const url = `${fake === 'google' ? process.env.QEL_E2E_GOOGLE : process.env.QEL_E2E_OPENAI}/__control`;
  const res = await fetch(url, { method: 'POST', body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`could not steer the ${fake} fake`);
}

// Types `text` into a field one character at a time inside the page, `gapMs` apart. The page's
// own timers run in order, so a debounce longer than the gap never fires between two characters,
// however slowly the machine runs (keystrokes sent one by one from the test could arrive late).
export async function typeInPage(field: Locator, text: string, gapMs = 40): Promise<void> {
  await field.evaluate(
    async (el, { text, gapMs }) => {
      const input = el as HTMLInputElement;
      for (const ch of text) {
        input.value += ch;
        input.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }));
        await new Promise((r) => setTimeout(r, gapMs));
      }
    },
    { text, gapMs },
  );
}

/** Opens product 1 through the product search of the home page (Polish interface). */
export async function openProductOne(page: Page): Promise<void> {
  await page.getByRole('combobox', { name: 'Szukaj produktu' }).fill('1');
  // By its id: the list shown on focus may still be there when the answer for "1" comes.
  await page.getByTestId('search-results').locator('[role="option"][data-product="1"]').click();
}
