// The `test` every spec uses: Playwright's, with a guard that fails the test on any
// Content-Security-Policy violation a page of it reports, as an event or on the console. A
// violation is a screen that silently lost a script, a style or an image.
import { expect, test as base } from '@playwright/test';
import { expectNoSeriousAxeFindings } from './axe';

export { expect };
export type { APIRequestContext, BrowserContext, Locator, Page } from '@playwright/test';

export const test = base.extend<{
  cspGuard: void;
  consoleGuard: void;
  axeGuard: void;
}>({
  cspGuard: [
    async ({ context }, use) => {
      const seen: string[] = [];
      await context.exposeBinding('__qelCspViolation', (_source, text: string) => {
        seen.push(text);
      });
      await context.addInitScript(() => {
        document.addEventListener(
          'securitypolicyviolation',
          (e) => {
            const report = (window as unknown as { __qelCspViolation?: (t: string) => void }).__qelCspViolation;
            report?.(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'} at ${e.sourceFile}:${e.lineNumber}`);
          },
          true,
        );
      });
      context.on('console', (msg) => {
        if (/Content Security Policy/i.test(msg.text())) seen.push(msg.text());
      });
      await use();
      expect(seen, 'Content-Security-Policy violations seen by the pages of this test').toEqual([]);
    },
    { auto: true },
  ],

  // Errors on the console that a test did not provoke fail it: a failed request nobody expected
  // (a 401 on a signed-out load), an exception, a warning-level mistake turned error. A test
  // that provokes some names them with allowConsoleErrors.
  consoleGuard: [
    async ({ context }, use, testInfo) => {
      const errors: string[] = [];
      const watch = (page: import('@playwright/test').Page) => {
        page.on('console', (msg) => {
          if (msg.type() === 'error') errors.push(`${msg.text()} (${msg.location().url})`);
        });
        page.on('pageerror', (e) => errors.push(`uncaught: ${e.message}`));
      };
      context.pages().forEach(watch);
      context.on('page', watch);
      await use();
      const allowed = allowedPatterns.get(testInfo.testId) ?? [];
      allowedPatterns.delete(testInfo.testId);
      const unexpected = errors.filter((e) => !allowed.some((p) => p.test(e)));
      expect(unexpected, 'console errors this test did not provoke').toEqual([]);
    },
    { auto: true },
  ],

  // The screen each test ends on is checked by axe too (the screenshots check the ones before).
  axeGuard: [
    async ({ context }, use) => {
      await use();
      for (const page of context.pages()) {
        // Screens only: a test that ends on an answer of the API (a form post) shows no page of ours.
        if (page.isClosed() || !page.url().startsWith('http')) continue;
        if (new URL(page.url()).pathname.startsWith('/api/')) continue;
        try {
          await expectNoSeriousAxeFindings(page, `end of test at ${page.url()}`);
        } catch (e) {
          if (!page.isClosed()) throw e;  // a test that ends by closing its page
        }
      }
    },
    { auto: true },
  ],
});

const allowedPatterns = new Map<string, RegExp[]>();

// The console errors a test provokes on purpose (a refused request, a dropped connection).
export function allowConsoleErrors(pattern: RegExp): void {
  const id = test.info().testId;
  allowedPatterns.set(id, [...(allowedPatterns.get(id) ?? []), pattern]);
}
