import { describe, expect, it } from 'vitest';
import { conflictFields, resolvedTexts } from './save-conflict';
import { describeDifference, differencesOf } from './markup-differences';
import type { Texts } from './product-fields';
import type { MarkupDifference } from '../api/types';

const texts = (over: Partial<Texts> = {}): Texts => ({
  name: 'Mug', description_short: '<p>Short</p>', description: '<p>Long</p>', usage: '', meta_title: 'Mug',
  meta_description: '', available_now: 'In stock', available_later: '', ...over,
});

describe('save conflicts', () => {
  const base = texts();
  const mine = texts({ name: 'My mug', meta_title: 'My title' });
  const theirs = texts({ name: 'Their mug', description: '<p>Their long</p>' });

  it('lists only the fields that differ, with who changed them and a proposed choice', () => {
    expect(conflictFields(base, mine, theirs)).toEqual([
      { name: 'name', mineChanged: true, theirsChanged: true, proposed: 'mine' },
      { name: 'description', mineChanged: false, theirsChanged: true, proposed: 'theirs' },
      { name: 'meta_title', mineChanged: true, theirsChanged: false, proposed: 'mine' },
    ]);
    // The same edit on both sides is no conflict.
    expect(conflictFields(base, texts({ name: 'Same' }), texts({ name: 'Same' }))).toEqual([]);
  });

  it.each([
    ['keep mine', { name: 'mine' as const }, {}, 'My mug'],
    ['take theirs', { name: 'theirs' as const }, {}, 'Their mug'],
    ['merge', { name: 'merge' as const }, { name: 'Our mug' }, 'Our mug'],
  ])('%s: the result is built on the colleague\'s texts', (_label, choices, merged, name) => {
    const out = resolvedTexts(mine, theirs, choices, merged);
    expect(out.name).toBe(name);
    // Fields without a choice follow the colleague, so their save is never undone by accident.
    expect(out.description).toBe('<p>Their long</p>');
    expect(out.meta_title).toBe('Mug');
  });
});

describe('markup differences', () => {
  const t = (key: string, p: Record<string, string | number> = {}) => `${key}|${Object.entries(p).filter(([, v]) => v !== '').map(([k, v]) => `${k}=${v}`).join(',')}`;

  it.each<[MarkupDifference, string]>([
    [{ kind: 'element_missing', element: 'strong', path: 'p[1]/strong[1]' }, 'translate.diff_element_missing|element=strong,path=p[1]/strong[1]'],
    [{ kind: 'attribute_changed', element: 'a', path: 'p[1]/a[1]', attribute: 'href', source: 'https://a/', proposal: 'https://b/' },
      'translate.diff_attribute_changed|element=a,path=p[1]/a[1],attribute=href,source=https://a/,proposal=https://b/'],
    [{ kind: 'reference_changed', source: '&#160;', proposal: '&#32;' }, 'translate.diff_reference_changed|source=&#160;,proposal=&#32;'],
    [{ kind: 'not_well_formed' }, 'translate.diff_not_well_formed|'],
  ])('%j is told with its details', (d, expected) => {
    expect(describeDifference(d, t)).toBe(expected);
  });

  it('an unknown kind from a newer server still says something', () => {
    expect(describeDifference({ kind: 'something_new' } as unknown as MarkupDifference, t)).toBe('translate.diff_unknown|');
  });

  it('only lists of the answer count as differences', () => {
    expect(differencesOf({ description: [{ kind: 'element_added', element: 'br' }] }, 'description')).toHaveLength(1);
    expect(differencesOf({ description: 'broken' as unknown as MarkupDifference[] }, 'description')).toEqual([]);
    expect(differencesOf(undefined, 'usage')).toEqual([]);
    expect(differencesOf({}, 'name')).toEqual([]);
  });
});
