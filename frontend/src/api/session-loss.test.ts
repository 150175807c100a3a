import { afterEach, describe, expect, it, vi } from 'vitest';
import { call, onSessionLost } from './client';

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
