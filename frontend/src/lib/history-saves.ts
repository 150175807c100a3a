// The history's entries gathered into saves. The server records one entry per changed field
// and nothing that names the save they came from; a save writes its fields in one transaction
// moments apart, so entries next to each other (newest first) by the same account, from the
// same job or draft, for different fields, within a couple of seconds are taken as one save.
import type { ProductHistoryEntry } from '../api/types';

export interface HistorySave {
  id: number;  // the newest entry's id
  createdAt: string;
  accountEmail: string | null | undefined;
  entries: ProductHistoryEntry[];
}

const SAME_SAVE_MS = 2000;

function sameSave(save: HistorySave, e: ProductHistoryEntry): boolean {
  const first = save.entries[0]!;
  const apart = Math.abs(Date.parse(first.created_at) - Date.parse(e.created_at));
  return (
    first.account_id === e.account_id &&
    (first.job_id ?? null) === (e.job_id ?? null) &&
    (first.draft_id ?? null) === (e.draft_id ?? null) &&
    !save.entries.some((x) => x.field === e.field) &&
    apart <= SAME_SAVE_MS
  );
}

export function groupSaves(entries: readonly ProductHistoryEntry[]): HistorySave[] {
  const saves: HistorySave[] = [];
  for (const e of entries) {
    const last = saves[saves.length - 1];
    if (last && sameSave(last, e)) last.entries.push(e);
    else saves.push({ id: e.id, createdAt: e.created_at, accountEmail: e.account_email, entries: [e] });
  }
  return saves;
}
