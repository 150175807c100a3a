import { describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import { checkTitle, flagFilterOf, flagsOf, flagsOfField } from './flags';
import { useSaveChecks } from './save-checks';
import { termSummary } from './term-summary';
import type { Language } from '../api/types';
import type { Texts } from '../lib/product-fields';

const t = (key: string) => `<${key}>`;

describe('flags of an answer', () => {
  it('keeps only well-formed flags, whatever else the answer holds', () => {
    const good = { check: 'numbers', field: 'description', detail: 'source 5; translation 50' };
    const read = { ...good, reason: '', values: {} };
    expect(flagsOf([good, null, 'numbers', { check: 'links', field: 'name' }, { check: 1, field: 'name', detail: '' }, good])).toEqual([read, read]);
    expect(flagsOf({ flags: [good] })).toEqual([]);
    expect(flagsOf(undefined)).toEqual([]);
  });

  it.each([
    ['glossary', '<quality.check_glossary>'],
    ['truncated', '<quality.check_truncated>'],
    // A check of a newer server, and names an object has of itself, are "other".
    ['spelling', '<quality.check_other>'],
    ['constructor', '<quality.check_other>'],
    ['__proto__', '<quality.check_other>'],
  ])('the check %s is titled %s', (check, title) => {
    expect(checkTitle(check, t)).toBe(title);
  });

  it('sorts flags to their field', () => {
    const flags = flagsOf([
      { check: 'length', field: 'meta_title', detail: '61 > 60' },
      { check: 'glossary', field: 'name', detail: 'Apple' },
      { check: 'numbers', field: 'name', detail: '5 / 50' },
    ]);
    expect(flagsOfField(flags, 'name').map((f) => f.check)).toEqual(['glossary', 'numbers']);
    expect(flagsOfField(flags, 'usage')).toEqual([]);
  });

  it.each([
    ['any', 'any'], ['none', 'none'], ['links', 'links'], ['', ''], ['spelling', ''], [['links'], ''], [undefined, ''],
  ])('the address filter %j reads as %j', (value, filter) => {
    expect(flagFilterOf(value)).toBe(filter);
  });
});

const texts = (over: Partial<Texts> = {}): Texts => ({
  name: 'Kubek', description_short: '', description: '<p>Kubek 5 ml</p>', usage: '', meta_title: 'Kubek',
  meta_description: '', available_now: '', available_later: '', ...over,
});
const lang = (id: number) => ({ id, iso_code: `l${id}`, name: `L${id}` }) as unknown as Language;
const DESCRIPTION_FLAG = { check: 'numbers', field: 'description', detail: 'source 5; translation 50', reason: 'numbers_differ', values: { source: ['5'], translation: ['50'] } };
const NAME_FLAG = { check: 'glossary', field: 'name', detail: '"Apple" must stay as written', reason: 'term_not_kept', values: { term: 'Apple' } };

describe('checks before a save', () => {
  it('holds a save on warnings of the fields it changes, and lets the same texts through once accepted', async () => {
    const run = vi.fn(async () => ({ flags: [DESCRIPTION_FLAG, NAME_FLAG] }));
    const checks = useSaveChecks(ref([lang(1), lang(3)]), run);
    expect(checks.sourceLangID.value).toBe(1);

    expect(await checks.mayProceed(texts(), ['description'])).toBe(false);
    expect(run).toHaveBeenCalledWith(1, texts());
    // Only what the save changes: the name's older warning does not stop it.
    expect(checks.flags.value).toEqual([DESCRIPTION_FLAG]);
    expect(checks.waiting.value).toBe(true);

    checks.acceptWarnings();
    expect(await checks.mayProceed(texts(), ['description'])).toBe(true);
    expect(run).toHaveBeenCalledTimes(1);
    // The acceptance was for that save only.
    expect(await checks.mayProceed(texts(), ['description'])).toBe(false);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('checks again when the texts changed after the warnings were accepted, or the source did', async () => {
    const run = vi.fn(async () => ({ flags: [DESCRIPTION_FLAG] }));
    const checks = useSaveChecks(ref([lang(1), lang(3)]), run);
    await checks.mayProceed(texts(), ['description']);
    checks.acceptWarnings();
    expect(await checks.mayProceed(texts({ description: '<p>Kubek 50 ml</p>' }), ['description'])).toBe(false);

    await checks.mayProceed(texts(), ['description']);
    checks.acceptWarnings();
    checks.sourceLangID.value = 3;
    await nextTick();
    expect(await checks.mayProceed(texts(), ['description'])).toBe(false);
    expect(run).toHaveBeenLastCalledWith(3, texts());
  });

  it('a text new in the language answers for every field', async () => {
    const checks = useSaveChecks(ref([lang(1)]), async () => ({ flags: [NAME_FLAG, DESCRIPTION_FLAG] }));
    expect(await checks.mayProceed(texts(), null)).toBe(false);
    expect(checks.flags.value).toHaveLength(2);
  });

  it.each([
    ['the call fails', async () => Promise.reject(new Error('503'))],
    ['the answer is no list', async () => ({ flags: 'broken' })],
  ])('never holds a save when %s', async (_label, run) => {
    const checks = useSaveChecks(ref([lang(1)]), run);
    expect(await checks.mayProceed(texts(), ['description'])).toBe(true);
    expect(checks.waiting.value).toBe(false);
  });

  it('says when the checks could not run, and clears that on the next try', async () => {
    let fail = true;
    const checks = useSaveChecks(ref([lang(1)]), async () => {
      if (fail) throw new Error('network');
      return { flags: [] };
    });
    await checks.mayProceed(texts(), ['name']);
    expect(checks.failed.value).toBe(true);
    fail = false;
    expect(await checks.mayProceed(texts(), ['name'])).toBe(true);
    expect(checks.failed.value).toBe(false);
  });

  it('without another language to compare with, saves without asking', async () => {
    const run = vi.fn(async () => ({ flags: [DESCRIPTION_FLAG] }));
    const sources = ref<Language[]>([]);
    const checks = useSaveChecks(sources, run);
    expect(await checks.mayProceed(texts(), ['description'])).toBe(true);
    expect(run).not.toHaveBeenCalled();
    // The product's languages arrive later: the first becomes the source.
    sources.value = [lang(2), lang(1)];
    await nextTick();
    expect(checks.sourceLangID.value).toBe(2);
  });

  it('back to editing keeps the warnings beside their fields and drops the question', async () => {
    const checks = useSaveChecks(ref([lang(1)]), async () => ({ flags: [DESCRIPTION_FLAG] }));
    await checks.mayProceed(texts(), ['description']);
    checks.backToEdit();
    expect(checks.waiting.value).toBe(false);
    expect(checks.flags.value).toEqual([DESCRIPTION_FLAG]);
    // "Save anyway" after going back has nothing to accept: the save asks again.
    checks.acceptWarnings();
    expect(await checks.mayProceed(texts(), ['description'])).toBe(false);
  });
});

describe('a term in one line', () => {
  it.each([
    [{ source: 'kubek', target: 'mug', kind: 'translate' as const, case_sensitive: false, note: '' }, 'kubek → mug (<quality.kind_translate>)'],
    [{ source: 'Qel', target: 'Qel', kind: 'keep' as const, case_sensitive: true, note: 'brand' }, 'Qel → Qel (<quality.kind_keep>, <quality.term_case_sensitive>) · brand'],
    // What the server leaves out is what it stores: translated, case-sensitive, a kept term as itself.
    [{ source: 'Qel', kind: 'keep' as const }, 'Qel → Qel (<quality.kind_keep>, <quality.term_case_sensitive>)'],
  ])('%j reads %s', (term, line) => {
    expect(termSummary(term, t)).toBe(line);
  });
});
