// The account list's filters as they stand in the page's address, so a filtered page can be
// reloaded, shared and walked back. Values outside the known sets are dropped, never sent.
import type { LocationQuery, LocationQueryRaw } from 'vue-router';
import type { AccountQuery } from '../api/admin-endpoints';

export const PAGE_SIZE = 20;
const MAX_TEXT_BYTES = 255;

export type AccountFilters = {
  q: string;
  role: '' | 'user' | 'editor' | 'admin';
  active: '' | 'true' | 'false';
  verified: '' | 'true' | 'false';
  provider: '' | 'local' | 'google';
  sort: 'newest' | 'oldest' | 'email';
  page: number;
};

export const NO_FILTERS: AccountFilters = { q: '', role: '', active: '', verified: '', provider: '', sort: 'newest', page: 1 };

function first(v: LocationQuery[string] | undefined): string {
  const s = Array.isArray(v) ? v[0] : v;
  return typeof s === 'string' ? s : '';
}

function oneOf<T extends string>(v: string, allowed: readonly T[], fallback: T): T {
  return (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

// The text cut to what the server takes (255 bytes of UTF-8), never inside a character.
function boundedText(s: string): string {
  const enc = new TextEncoder();
  let out = '';
  let bytes = 0;
  for (const ch of s) {
    bytes += enc.encode(ch).length;
    if (bytes > MAX_TEXT_BYTES) break;
    out += ch;
  }
  return out;
}

export function filtersFromQuery(query: LocationQuery): AccountFilters {
  const page = Number(first(query.page));
  return {
    q: boundedText(first(query.q).trim()),
    role: oneOf(first(query.role), ['user', 'editor', 'admin'], ''),
    active: oneOf(first(query.active), ['true', 'false'], ''),
    verified: oneOf(first(query.verified), ['true', 'false'], ''),
    provider: oneOf(first(query.provider), ['local', 'google'], ''),
    sort: oneOf(first(query.sort), ['newest', 'oldest', 'email'], 'newest'),
    page: Number.isSafeInteger(page) && page >= 1 && page <= 1_000_000 ? page : 1,
  };
}

// Only what differs from the defaults goes into the address.
export function queryFromFilters(f: AccountFilters): LocationQueryRaw {
  const out: LocationQueryRaw = {};
  for (const k of ['q', 'role', 'active', 'verified', 'provider'] as const) if (f[k]) out[k] = f[k];
  if (f.sort !== 'newest') out.sort = f.sort;
  if (f.page > 1) out.page = String(f.page);
  return out;
}

export function apiQuery(f: AccountFilters): AccountQuery {
  const pick = (v: string) => (v === '' ? undefined : v);
  return {
    q: pick(f.q),
    role: pick(f.role),
    active: pick(f.active),
    verified: pick(f.verified),
    provider: pick(f.provider),
    sort: f.sort === 'newest' ? undefined : f.sort,
    limit: PAGE_SIZE,
    offset: (f.page - 1) * PAGE_SIZE,
  };
}

// "21–40" of a page, and how many pages the total makes (at least one).
export function pageRange(page: number, shown: number): { from: number; to: number } {
  const from = (page - 1) * PAGE_SIZE + 1;
  return { from: shown ? from : 0, to: shown ? from + shown - 1 : 0 };
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}
