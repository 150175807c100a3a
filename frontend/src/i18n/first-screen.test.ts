// The signed-out screens are drawn from the texts asked at boot: every key they (and what they
// import) use is in one of the components the boot asks for, and the entry page preloads exactly
// the address the boot asks, so the answer is used rather than asked twice.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { FIRST_SCREEN_COMPONENTS, FIRST_SCREEN_TEXTS } from '../api/endpoints';

const SRC = join(__dirname, '..');
// The signed-out pages of the router and the frame around every page.
const SIGNED_OUT = [
  'App.vue',
  'views/PublicLayout.vue',
  'views/SignIn.vue',
  'views/SignInCode.vue',
  'views/Register.vue',
  'views/VerifyEmail.vue',
  'views/ForgotPassword.vue',
  'views/ResetPassword.vue',
  'views/NotFound.vue',
];

function resolveImport(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    try {
      readFileSync(candidate);
      return candidate;
    } catch {
      // not this one
    }
  }
  return null;
}

// The files a page loads with itself: static relative imports, followed to the end.
function withStaticImports(files: string[]): string[] {
  const seen = new Set<string>();
  const queue = files.map((f) => join(SRC, f));
  while (queue.length) {
    const file = queue.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    for (const m of readFileSync(file, 'utf8').matchAll(/^import [^;]*?from '(\.[^']+)'/gm)) {
      const found = resolveImport(file, m[1]!);
      if (found && /\.(ts|vue)$/.test(found)) queue.push(found);
    }
  }
  return [...seen];
}

describe('the first screen texts', () => {
  it('cover every key of the signed-out pages', () => {
    const files = withStaticImports(SIGNED_OUT);
    expect(files.some((f) => f.endsWith('failure-text.ts'))).toBe(true);
    const outside: string[] = [];
    for (const file of files) {
      for (const m of readFileSync(file, 'utf8').matchAll(/\bt\(\s*['`]([a-z_]+)\.[a-z_]+/g)) {
        if (!FIRST_SCREEN_COMPONENTS.includes(m[1]!)) outside.push(`${file.slice(SRC.length + 1)}: ${m[0]}`);
      }
    }
    expect(outside).toEqual([]);
  });

  it('are what the entry page preloads', () => {
    const html = readFileSync(join(SRC, '..', 'index.html'), 'utf8').replaceAll('&amp;', '&');
    const preloaded = [...html.matchAll(/<link rel="preload" href="([^"]+)" as="fetch" crossorigin>/g)].map((m) => m[1]);
    expect(preloaded).toEqual(['/api/v1/settings', '/api/v1/langs', `/api/v1${FIRST_SCREEN_TEXTS}`]);
  });
});
