import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, call, onSessionLost } from './client';

type Answer = { status: number; type?: string; body?: unknown };

// A stand-in for the server: answers by path, records every request in order.
function serve(routes: Record<string, (n: number) => Answer | Promise<Answer>>) {
  const seen: string[] = [];
  const counts: Record<string, number> = {};
  vi.stubGlobal('fetch', async (url: string) => {
    const path = url.split('?')[0]!;
    seen.push(path);
    counts[path] = (counts[path] ?? 0) + 1;
    const route = routes[path];
    const a = route ? await route(counts[path]!) : { status: 404, type: 'text/html', body: '<html>' };
    const text = typeof a.body === 'string' ? a.body : JSON.stringify(a.body ?? {});
    return new Response(text, { status: a.status, headers: { 'Content-Type': a.type ?? 'application/json; charset=utf-8' } });
  });
  return seen;
}

const REFRESH = '/api/v1/public/auth/refresh';
const ME = '/api/v1/public/auth/me';
const PRODUCT = '/api/v1/restricted/product-description/get-product-description';

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('api client', () => {
  it('refuses an answer that is not JSON, such as the entry page', async () => {
    serve({ '/api/v1/unknown': () => ({ status: 200, type: 'text/html; charset=utf-8', body: '<!DOCTYPE html>' }) });
    await expect(call('/unknown')).rejects.toMatchObject({ kind: 'not_json', status: 200 });
  });

  it('carries the server message of a failure', async () => {
    serve({ [PRODUCT]: () => ({ status: 403, body: { error: 'Brak dostępu.' } }) });
    const e = await call(PRODUCT.replace('/api/v1', '')).catch((x: unknown) => x);
    expect(e).toBeInstanceOf(ApiError);
    expect(e).toMatchObject({ kind: 'http', status: 403, serverMessage: 'Brak dostępu.' });
  });

  it('refreshes once on a 401 and repeats the call once', async () => {
    const seen = serve({
      [ME]: (n) => (n === 1 ? { status: 401, body: { error: 'invalid or expired token' } } : { status: 200, body: { user: { email: 'a@b' } } }),
      [REFRESH]: () => ({ status: 200, body: {} }),
    });
    await expect(call('/public/auth/me')).resolves.toEqual({ user: { email: 'a@b' } });
    expect(seen).toEqual([ME, REFRESH, ME]);
  });

  it('gives up after one retry and reports the lost session', async () => {
    const lost = vi.fn();
    onSessionLost(lost);
    const seen = serve({
      [PRODUCT]: () => ({ status: 401, body: { error: 'invalid or expired token' } }),
      [REFRESH]: () => ({ status: 401, body: { error: 'Invalid token' } }),
    });
    await expect(call(PRODUCT.replace('/api/v1', ''))).rejects.toMatchObject({ status: 401 });
    expect(seen).toEqual([PRODUCT, REFRESH]);
    expect(lost).toHaveBeenCalledTimes(1);
  });

  it('never refreshes for sign-in', async () => {
    const seen = serve({ '/api/v1/public/auth/login': () => ({ status: 401, body: { error: 'bad' } }) });
    await expect(call('/public/auth/login', { method: 'POST', body: {}, refreshOn401: false })).rejects.toMatchObject({ status: 401 });
    expect(seen).toEqual(['/api/v1/public/auth/login']);
  });

  it('sends one refresh for calls that fail together', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let refreshed = false;
    const seen = serve({
      [PRODUCT]: () => (refreshed ? { status: 200, body: { ok: 1 } } : { status: 401, body: {} }),
      [ME]: () => (refreshed ? { status: 200, body: { ok: 2 } } : { status: 401, body: {} }),
      [REFRESH]: async () => {
        await gate;
        refreshed = true;
        return { status: 200, body: {} };
      },
    });
    const both = Promise.all([call(PRODUCT.replace('/api/v1', '')), call('/public/auth/me'), call('/public/auth/me')]);
    await new Promise((r) => setTimeout(r, 10));
    release();
    await expect(both).resolves.toEqual([{ ok: 1 }, { ok: 2 }, { ok: 2 }]);
    expect(seen.filter((p) => p === REFRESH)).toHaveLength(1);
  });

  it('does not refresh again when another tab refreshed after the call left', async () => {
    let calls = 0;
    const seen = serve({
      [ME]: () => {
        calls++;
        // Another tab rotates the tokens while this call is on its way.
        if (calls === 1) localStorage.setItem('qel.session.refreshed_at', String(Date.now() + 1));
        return calls === 1 ? { status: 401, body: {} } : { status: 200, body: { ok: true } };
      },
      [REFRESH]: () => ({ status: 200, body: {} }),
    });
    await expect(call('/public/auth/me')).resolves.toEqual({ ok: true });
    expect(seen).toEqual([ME, ME]);
  });
});

describe('tagged calls', () => {
  const current = { name: 'Their mug' };

  // The save route of a server whose row carries the tag "t2": If-Match must name it.
  function serveTags() {
    const ifMatch: (string | null)[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      const sent = new Headers(init.headers).get('If-Match');
      ifMatch.push(sent);
      const ok = sent === '"t2"';
      return new Response(JSON.stringify(ok ? { message: 'saved' } : current), {
        status: ok ? 200 : 412,
        headers: { 'Content-Type': 'application/json', ETag: ok ? '"t3"' : '"t2"' },
      });
    });
    return ifMatch;
  }

  it('sends If-Match and answers the new tag', async () => {
    const ifMatch = serveTags();
    const { saveProductTexts } = await import('./endpoints');
    await expect(saveProductTexts({ productID: 1, productShopID: 1 }, 2, { name: 'x' }, '"t2"')).resolves.toEqual({
      body: { message: 'saved' },
      etag: '"t3"',
    });
    expect(ifMatch).toEqual(['"t2"']);
  });

  it('a 412 carries the current texts and their tag', async () => {
    serveTags();
    const { saveProductTexts } = await import('./endpoints');
    const e = await saveProductTexts({ productID: 1, productShopID: 1 }, 2, { name: 'x' }, '"t1"').catch((x: unknown) => x);
    expect(e).toMatchObject({ kind: 'http', status: 412, body: current, etag: '"t2"' });
  });

  it('without a tag no If-Match is sent at all', async () => {
    const ifMatch = serveTags();
    const { saveProductTexts } = await import('./endpoints');
    await saveProductTexts({ productID: 1, productShopID: 1 }, 2, { name: 'x' }, null).catch(() => {});
    expect(ifMatch).toEqual([null]);
  });
});

describe('files and bodies that are not JSON', () => {
  type Seen = { url: string; method: string; type: string | null; accept: string | null; body: unknown };
  function serveOnce(answers: Response[]) {
    const seen: Seen[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const h = new Headers(init.headers);
      seen.push({ url, method: init.method ?? 'GET', type: h.get('Content-Type'), accept: h.get('Accept'), body: init.body });
      return answers.shift() ?? new Response('{}', { status: 500, headers: { 'Content-Type': 'application/json' } });
    });
    return seen;
  }
  const csvAnswer = (disposition: string) =>
    new Response('source,target\nApple,Apple\n', { status: 200, headers: { 'Content-Type': 'text/csv; charset=utf-8', 'Content-Disposition': disposition } });

  it('a CSV export arrives as a file with the name the server gives, after a refresh if need be', async () => {
    const seen = serveOnce([
      new Response('{"error":"expired"}', { status: 401, headers: { 'Content-Type': 'application/json' } }),
      new Response('{}', { status: 200, headers: { 'Content-Type': 'application/json' } }),
      csvAnswer('attachment; filename="glossary-1-1-2.csv"'),
    ]);
    const { exportTerms } = await import('../quality/quality-api');
    const file = await exportTerms({ shop: 1, sourceLang: 1, targetLang: 2 });
    expect(await file.blob.text()).toBe('source,target\nApple,Apple\n');
    expect(file.filename).toBe('glossary-1-1-2.csv');
    expect(seen.map((s) => s.url.split('?')[0])).toEqual(['/api/v1/restricted/glossary/export', '/api/v1/public/auth/refresh', '/api/v1/restricted/glossary/export']);
    expect(seen[0]!.accept).toBe('text/csv');
  });

  it.each([
    ['attachment; filename="../../etc/passwd"', null],
    ['attachment', null],
    ['attachment; filename="a\\\\b.csv"', null],
  ])('a file name that is a path or missing (%s) is not taken', async (disposition, name) => {
    serveOnce([csvAnswer(disposition)]);
    const { exportTerms } = await import('../quality/quality-api');
    expect((await exportTerms({ shop: 1, sourceLang: 1, targetLang: 2 })).filename).toBe(name);
  });

  it('a refused export carries the server message', async () => {
    serveOnce([new Response('{"error":"Brak dostępu."}', { status: 403, headers: { 'Content-Type': 'application/json' } })]);
    const { exportTerms } = await import('../quality/quality-api');
    await expect(exportTerms({ shop: 1, sourceLang: 1, targetLang: 2 })).rejects.toMatchObject({ status: 403, serverMessage: 'Brak dostępu.' });
  });

  it('an import sends the file as CSV, not as JSON', async () => {
    const report = { dry_run: true, added: [], updated: [], unchanged: 0, errors: [] };
    const seen = serveOnce([new Response(JSON.stringify(report), { status: 200, headers: { 'Content-Type': 'application/json' } })]);
    const { importTerms } = await import('../quality/quality-api');
    await expect(importTerms({ shop: 1, sourceLang: 1, targetLang: 2 }, 'source,target\n"a,b",c\n', true)).resolves.toEqual(report);
    expect(seen[0]).toMatchObject({ method: 'POST', type: 'text/csv; charset=utf-8', body: 'source,target\n"a,b",c\n' });
    expect(seen[0]!.url).toContain('dryRun=true');
  });

  it('a deletion answered 204 without a body succeeds', async () => {
    serveOnce([new Response(null, { status: 204 })]);
    const { deleteTerm } = await import('../quality/quality-api');
    await expect(deleteTerm(7)).resolves.toBeNull();
  });
});
