import { describe, expect, it } from 'vitest';
import type { ProductHistoryEntry } from '../api/types';
import { groupSaves } from './history-saves';

let nextId = 100;
function entry(field: string, at: string, account = 7, extra: Partial<ProductHistoryEntry> = {}): ProductHistoryEntry {
  return {
    id: nextId--, product_id: 1, shop_id: 1, lang_id: 2, field, old_text: 'a', new_text: 'b',
    account_id: account, account_email: `a${account}@x.example`, created_at: at, job_id: null, draft_id: null, ...extra,
  } as ProductHistoryEntry;
}

describe('history grouped by save', () => {
  it('gathers the fields of one save and keeps other saves apart', () => {
    const entries = [
      entry('usage', '2027-01-03T10:42:05.120Z'),
      entry('description', '2027-01-03T10:42:05.118Z'),
      entry('name', '2027-01-03T10:42:05.117Z'),
      // the same person a minute earlier: another save
      entry('name', '2027-01-03T10:41:01.000Z'),
      // a colleague at the same moment: another save
      entry('description', '2027-01-03T10:41:01.000Z', 8),
      // the same field twice within the window: two saves
      entry('usage', '2027-01-03T10:40:00.500Z'),
      entry('usage', '2027-01-03T10:40:00.000Z'),
      // a job's save and a hand save of the same account and moment
      entry('name', '2027-01-03T10:39:00.000Z', 7, { job_id: 5 }),
      entry('description', '2027-01-03T10:39:00.000Z'),
    ];
    expect(groupSaves(entries).map((s) => s.entries.map((e) => e.field))).toEqual([
      ['usage', 'description', 'name'],
      ['name'],
      ['description'],
      ['usage'],
      ['usage'],
      ['name'],
      ['description'],
    ]);
  });
});
