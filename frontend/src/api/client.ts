// The one way the front-end talks to the server: JSON only (an unknown /api/v1 GET answers the
// HTML entry page, which must not pass for data), the server's own message on failures, and a
// transparent session refresh on a 401.
import { refreshSession } from './session-refresh';

export type FailureKind = 'http' | 'network' | 'not_json' | 'aborted';

export class ApiError extends Error {
  constructor(
    readonly kind: FailureKind,
    readonly status: number,
    readonly serverMessage: string | null,
    // The parsed answer and its ETag, for the answers that carry data (a 412 its current texts).
    readonly body: unknown = null,
    readonly etag: string | null = null,
  ) {
    super(serverMessage ?? `${kind} ${status}`);
  }
}

export type Query = Record<string, string | number | undefined>;

export type CallOptions = {
  method?: 'GET' | 'POST' | 'PATCH' | 'DELETE' | 'PUT';
  query?: Query;
  body?: unknown;
  // A body sent as it is (a CSV file), in place of JSON.
  rawBody?: { type: string; text: string };
  signal?: AbortSignal;
  // Extra request headers (If-Match).
  headers?: Record<string, string>;
  // Sign-in and the refresh itself must not trigger a refresh.
  refreshOn401?: boolean;
  // Boot asks who is signed in; losing the session there is an answer, not an event.
  quietSessionLoss?: boolean;
};

// 'expired': no refresh brought a valid session back; 'inactive': the account was deactivated.
export type SessionLoss = 'expired' | 'inactive';

// The authentication layer's fixed answer for a deactivated account.
const INACTIVE_ACCOUNT = 'user account is inactive';

let sessionLost: (why: SessionLoss) => void = () => {};

export function onSessionLost(handler: (why: SessionLoss) => void): void {
  sessionLost = handler;
}

function urlFor(path: string, query?: Query): string {
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(query ?? {})) {
    if (v !== undefined) params.set(k, String(v));
  }
  const qs = params.toString();
  return `/api/v1${path}${qs ? `?${qs}` : ''}`;
}

function messageOf(body: unknown): string | null {
  if (body && typeof body === 'object') {
    const b = body as { error?: unknown; message?: unknown };
    if (typeof b.error === 'string') return b.error;
    if (typeof b.message === 'string') return b.message;
  }
  return null;
}

async function send(path: string, opts: CallOptions): Promise<Response> {
  const headers: Record<string, string> = { Accept: 'application/json', ...opts.headers };
  let body: string | undefined;
  if (opts.rawBody !== undefined) {
    headers['Content-Type'] = opts.rawBody.type;
    body = opts.rawBody.text;
  } else if (opts.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(opts.body);
  }
  try {
    return await fetch(urlFor(path, opts.query), {
      method: opts.method ?? 'GET',
      credentials: 'same-origin',
      headers,
      body,
      signal: opts.signal,
    });
  } catch (e) {
    if (opts.signal?.aborted) throw new ApiError('aborted', 0, null);
    // The browser's own words ("Failed to fetch") are in its language, not the person's.
    throw new ApiError('network', 0, null);
  }
}

async function readJson(res: Response): Promise<unknown> {
  const type = res.headers.get('Content-Type') ?? '';
  if (!/^application\/json\b/i.test(type)) throw new ApiError('not_json', res.status, null);
  try {
    return await res.json();
  } catch {
    throw new ApiError('not_json', res.status, null);
  }
}

export type Tagged<T> = { body: T; etag: string | null };

async function sendRefreshing(path: string, opts: CallOptions): Promise<Response> {
  const sentAt = Date.now();
  let res = await send(path, opts);
  if (res.status === 401 && opts.refreshOn401 !== false) {
    if (await refreshSession(sentAt)) {
      res = await send(path, opts);
    }
    if (res.status === 401 && !opts.quietSessionLoss) sessionLost('expired');
  }
  return res;
}

export async function call<T>(path: string, opts: CallOptions = {}): Promise<T> {
  return (await callTagged<T>(path, opts)).body;
}

// The answer with its ETag, for the routes that tag what they answer.
export async function callTagged<T>(path: string, opts: CallOptions = {}): Promise<Tagged<T>> {
  const res = await sendRefreshing(path, opts);
  // A 204 (a deletion) has no body to read.
  const body = res.status === 204 ? null : await readJson(res);
  if (res.status === 403 && messageOf(body) === INACTIVE_ACCOUNT && !opts.quietSessionLoss) sessionLost('inactive');
  const etag = res.headers.get('ETag');
  if (!res.ok) throw new ApiError('http', res.status, messageOf(body), body, etag);
  return { body: body as T, etag };
}

// A file the server offers for download (a CSV export): its content and the name it suggests.
// A failure still answers JSON and is thrown as any other.
export async function callFile(path: string, opts: CallOptions = {}): Promise<{ blob: Blob; filename: string | null }> {
  const res = await sendRefreshing(path, opts);
  if (!res.ok) {
    const body = await readJson(res);
    throw new ApiError('http', res.status, messageOf(body), body);
  }
  const disposition = res.headers.get('Content-Disposition') ?? '';
  const filename = /filename="([^"\\/]+)"/.exec(disposition)?.[1] ?? null;
  return { blob: await res.blob(), filename };
}
