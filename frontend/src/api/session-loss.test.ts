import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { call, onSessionLost } from './client';
import { onServerAway, refreshOutcome, retryDelay } from './session-refresh';
import { refreshUser, state } from '../state';

function answer(status: number, error: string) {
  vi.stubGlobal('fetch', async () =>
    new Response(JSON.stringify({ error }), { status, headers: { 'Content-Type': 'application/json' } }));
}

afterEach(() => vi.unstubAllGlobals());

describe('a deactivated account', () => {
  it.each([
    [403, 'user account is inactive', ['inactive']],
    // A role refusal keeps the session: the person is still signed in.
    [403, 'Only administrators can manage accounts.', []],
    [400, 'user account is inactive', []],
  ])('%i "%s" reports %o', async (status, error, expected) => {
    const lost = vi.fn();
    onSessionLost(lost);
    answer(status, error);
    await expect(call('/restricted/admin/accounts')).rejects.toMatchObject({ status });
    expect(lost.mock.calls.map((c) => c[0])).toEqual(expected);
  });

  it('is an answer, not an event, when the caller asked quietly', async () => {
    const lost = vi.fn();
    onSessionLost(lost);
    answer(403, 'user account is inactive');
    await expect(call('/public/auth/me', { quietSessionLoss: true })).rejects.toMatchObject({ status: 403 });
    expect(lost).not.toHaveBeenCalled();
  });
});

describe('what a refresh answer means for the session', () => {
  it.each([
    [200, 'refreshed'],
    [204, 'refreshed'],
    // Refused as invalid: the only answers that end the session.
    [400, 'refused'],
    [401, 'refused'],
    // The server's own trouble, or no answer at all (0): the session is kept.
    [500, 'unavailable'],
    [502, 'unavailable'],
    [503, 'unavailable'],
    [504, 'unavailable'],
    [429, 'unavailable'],
    [0, 'unavailable'],
  ])('%i is %s', (status, outcome) => {
    expect(refreshOutcome(status)).toBe(outcome);
  });

  it('is retried after a pause that doubles up to a cap', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(retryDelay)).toEqual([500, 1000, 2000, 4000, 8000, 8000, 8000]);
  });
});

const REFRESH = '/api/v1/public/auth/refresh';
const SAVE = '/api/v1/restricted/product-description/save-product-description';

// A server whose database is away for the first `downFor` refreshes: every signed-in call gets
// 401 (the account cannot be loaded) until a refresh succeeds; `refresh` says how a refresh
// fails meanwhile (a status, or 0 for no answer at all).
function outage(downFor: number, refresh: number) {
  const seen: string[] = [];
  let refreshes = 0;
  let back = false;
  vi.stubGlobal('fetch', async (url: string) => {
    const path = url.split('?')[0]!;
    seen.push(path);
    if (path === REFRESH) {
      refreshes++;
      if (refreshes <= downFor) {
        if (refresh === 0) throw new TypeError('Failed to fetch');
        return new Response('{"error":"database error"}', { status: refresh, headers: { 'Content-Type': 'application/json' } });
      }
      back = true;
      return new Response('{}', { status: 200, headers: { 'Content-Type': 'application/json' } });
    }
    const status = back ? 200 : 401;
    return new Response(JSON.stringify(back ? { message: 'saved' } : { error: 'user not found' }), {
      status,
      headers: { 'Content-Type': 'application/json' },
    });
  });
  return seen;
}

describe('a refresh while the server is away', () => {
  let lost: ReturnType<typeof vi.fn>;
  let away: boolean[];
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    lost = vi.fn();
    onSessionLost(lost);
    away = [];
    onServerAway((a) => away.push(a));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['500', 500],
    ['503', 503],
    ['no answer', 0],
  ])('(%s) keeps the session, retries with backoff and then carries on with the call', async (_name, status) => {
    const seen = outage(3, status);
    const saving = call(SAVE.replace('/api/v1', ''), { method: 'POST', body: { name: 'kept' } });
    let settled = false;
    void saving.finally(() => (settled = true));
    // 0.5 s, 1 s and 2 s pauses between the four refreshes: still waiting after 3 s.
    await vi.advanceTimersByTimeAsync(3000);
    expect(settled).toBe(false);
    expect(away).toEqual([true]);
    await vi.advanceTimersByTimeAsync(600);
    await expect(saving).resolves.toEqual({ message: 'saved' });
    expect(seen).toEqual([SAVE, REFRESH, REFRESH, REFRESH, REFRESH, SAVE]);
    expect(away).toEqual([true, false]);
    expect(lost).not.toHaveBeenCalled();
  });

  it('ends the session when the server, back, refuses the token', async () => {
    let refreshes = 0;
    vi.stubGlobal('fetch', async (url: string) => {
      const refresh = url.split('?')[0] === REFRESH;
      if (refresh && ++refreshes === 1) throw new TypeError('Failed to fetch');
      return new Response('{"error":"x"}', { status: 401, headers: { 'Content-Type': 'application/json' } });
    });
    const me = call('/public/auth/me');
    const settled = expect(me).rejects.toMatchObject({ status: 401 });
    await vi.advanceTimersByTimeAsync(600);
    await settled;
    expect(refreshes).toBe(2);
    expect(away).toEqual([true, false]);
    expect(lost.mock.calls).toEqual([['expired']]);
  });

  it('sends one refresh at a time for every call waiting on it', async () => {
    const seen = outage(2, 500);
    const calls = Promise.all([call('/public/auth/me'), call(SAVE.replace('/api/v1', ''), { method: 'POST', body: {} })]);
    await vi.advanceTimersByTimeAsync(1600);
    await expect(calls).resolves.toHaveLength(2);
    expect(seen.filter((p) => p === REFRESH)).toHaveLength(3);
    expect(lost).not.toHaveBeenCalled();
  });
});

describe('who is signed in', () => {
  const ada = { user_id: 1, email: 'ada@example.com', username: 'ada', role: 'editor', first_name: 'Ada', last_name: 'L', lang: 'pl' };
  beforeEach(() => {
    state.user = { ...ada } as typeof state.user;
  });

  it.each([
    ['a 500', () => answer(500, 'database error'), true],
    ['no answer', () => vi.stubGlobal('fetch', async () => { throw new TypeError('Failed to fetch'); }), true],
    ['a 403', () => answer(403, 'user account is inactive'), false],
  ])('after %s to /me is kept: %s', async (_name, serve, kept) => {
    onSessionLost(() => {});
    serve();
    await refreshUser();
    expect(state.user?.email ?? null).toBe(kept ? ada.email : null);
  });
});
