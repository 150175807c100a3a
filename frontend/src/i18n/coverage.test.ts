// Every text the UI asks for exists in db/seed.sql in Polish and in English, so no screen of a
// fresh installation shows a bare key.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { EDITABLE_FIELDS, READ_ONLY_FIELDS } from '../lib/product-fields';

const SRC = join(__dirname, '..');
const SEED = join(__dirname, '..', '..', '..', 'db', 'seed.sql');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(vue|ts)$/.test(n) && !n.endsWith('.test.ts') ? [p] : [];
  });
}

function usedKeys(): Set<string> {
  const keys = new Set<string>();
  for (const file of sources(SRC)) {
    for (const m of readFileSync(file, 'utf8').matchAll(/['`]((?:common|nav|auth|product|field|markup|translate|settings|admin|access|devices|catalogue|editor|quality)\.[a-z_]+)['`]/g)) {
      keys.add(m[1]!);
    }
  }
  // Keys built from a name at run time.
  for (const f of EDITABLE_FIELDS) keys.add(`field.${f.name}`);
  for (const f of READ_ONLY_FIELDS) keys.add(`field.${f}`);
  for (const s of ['missing', 'stale', 'draft', 'current']) keys.add(`catalogue.state_${s}`);
  for (const s of ['queued', 'running', 'paused', 'cancelled', 'done']) keys.add(`catalogue.job_${s}`);
  for (const a of ['created', 'updated', 'deleted', 'imported']) keys.add(`quality.history_${a}`);
  for (const k of ['malformed', 'no_element', 'forbidden_element', 'forbidden_attribute', 'unsafe_link', 'forbidden_style']) keys.add(`markup.${k}`);
  return keys;
}

function seededKeys(langId: number): Set<string> {
  const seed = readFileSync(SEED, 'utf8');
  const out = new Set<string>();
  for (const m of seed.matchAll(/\((\d+), '([a-z_]+)', '([a-z_]+)', '/g)) {
    if (Number(m[1]) === langId) out.add(`${m[2]}.${m[3]}`);
  }
  return out;
}

describe('front-end texts in the seed', () => {
  const used = usedKeys();
  it.each([
    [1, 'Polish'],
    [2, 'English'],
  ])('language %i (%s) has every key', (langId) => {
    const seeded = seededKeys(langId);
    expect([...used].filter((k) => !seeded.has(k))).toEqual([]);
  });
  it('finds the keys of the components', () => {
    for (const k of ['auth.sign_in', 'product.leave_confirm', 'translate.col_field', 'field.usage']) expect(used).toContain(k);
  });
});
