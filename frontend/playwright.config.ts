import { defineConfig, devices } from '@playwright/test';

// Debian's Chromium, never a downloaded browser; the servers are started by global-setup.ts
// against the database, mail server and fakes that scripts/test provides.
const chromium = process.env.QEL_E2E_CHROMIUM ?? '/usr/bin/chromium';

export default defineConfig({
  testDir: './e2e',
  testMatch: '*.e2e.ts',
  globalSetup: './e2e/global-setup.ts',
  fullyParallel: false,
  workers: 1,  // the Google and model fakes are steered per test
  retries: 0,
  timeout: 60_000,
  expect: { timeout: 10_000 },
  reporter: [['list']],
  outputDir: process.env.QEL_E2E_OUTPUT ?? 'test-results',
  use: {
    ...devices['Desktop Chrome'],
    viewport: { width: 1280, height: 800 },
    // Playwright turns Chromium's sandbox off itself; as root Chromium would not start with it.
    launchOptions: { executablePath: chromium, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] },
    trace: 'off',
    screenshot: 'only-on-failure',
  },
});
