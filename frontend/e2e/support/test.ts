// The `test` every spec uses: Playwright's, with a guard that fails the test on any
// Content-Security-Policy violation a page of it reports, as an event or on the console. A
// violation is a screen that silently lost a script, a style or an image.
import { expect, test as base } from '@playwright/test';

export { expect };
export type { APIRequestContext, BrowserContext, Locator, Page } from '@playwright/test';

export const test = base.extend<{ cspGuard: void }>({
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
});
