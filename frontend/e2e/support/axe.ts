// axe-core on the page as it is: no finding of serious or critical impact may remain.
import AxeBuilder from '@axe-core/playwright';
import { expect, type Page } from '@playwright/test';

export async function expectNoSeriousAxeFindings(page: Page, where: string): Promise<void> {
  // Legacy mode runs in the page itself: the sandboxed preview frames take no script, and the
  // frame-by-frame mode would open a page of its own for the results.
  const results = await new AxeBuilder({ page }).setLegacyMode(true).analyze();
  const serious = results.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  expect(serious, `serious or critical axe findings, ${where}`).toEqual([]);
}
