import { describe, expect, it } from 'vitest';
import { NO_FILTERS, apiQuery, filtersFromQuery, pageCount, pageRange, queryFromFilters } from './account-filters';

describe('account list filters in the address', () => {
  it('reads known values and drops the rest', () => {
    expect(filtersFromQuery({ q: ' ann ', role: 'editor', active: 'false', verified: 'true', provider: 'google', sort: 'email', page: '3' }))
      .toEqual({ q: 'ann', role: 'editor', active: 'false', verified: 'true', provider: 'google', sort: 'email', page: 3 });
    expect(filtersFromQuery({ role: 'root', active: 'yes', verified: '1', provider: 'ldap', sort: 'random', page: '-2' })).toEqual(NO_FILTERS);
  });

  it.each([['0'], ['1.5'], ['abc'], ['9999999999999'], ['']])('page %s reads as 1', (page) => {
    expect(filtersFromQuery({ page }).page).toBe(1);
  });

  it('takes the first of repeated parameters', () => {
    expect(filtersFromQuery({ role: ['admin', 'user'], q: [null, 'x'] })).toMatchObject({ role: 'admin', q: '' });
  });

  it('cuts the text to 255 bytes without splitting a character', () => {
    const q = filtersFromQuery({ q: 'ż'.repeat(200) }).q;
    expect(new TextEncoder().encode(q).length).toBe(254);
    expect(q).toBe('ż'.repeat(127));
  });

  it('writes only what differs from the defaults and reads it back the same', () => {
    expect(queryFromFilters(NO_FILTERS)).toEqual({});
    const f = { ...NO_FILTERS, q: '50%_off', role: 'user' as const, sort: 'oldest' as const, page: 2 };
    expect(queryFromFilters(f)).toEqual({ q: '50%_off', role: 'user', sort: 'oldest', page: '2' });
    expect(filtersFromQuery(queryFromFilters(f) as Record<string, string>)).toEqual(f);
  });

  it('asks the server for the page with no empty filters', () => {
    expect(apiQuery({ ...NO_FILTERS, active: 'true', page: 3 })).toEqual({
      q: undefined, role: undefined, active: 'true', verified: undefined, provider: undefined, sort: undefined, limit: 20, offset: 40,
    });
  });

  it('counts pages and the rows shown', () => {
    expect(pageCount(0)).toBe(1);
    expect(pageCount(20)).toBe(1);
    expect(pageCount(21)).toBe(2);
    expect(pageRange(2, 20)).toEqual({ from: 21, to: 40 });
    expect(pageRange(3, 1)).toEqual({ from: 41, to: 41 });
    expect(pageRange(1, 0)).toEqual({ from: 0, to: 0 });
  });
});
