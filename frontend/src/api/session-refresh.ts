// One refresh of the session at a time, in this tab and across tabs. The refresh token is
// single-use: two refreshes sent with the same token would sign the user out, so a caller that
// waited for another refresh finishes without sending its own when that one rotated after the
// caller's request had left.
//
// Only a refresh the server refuses as invalid (400, 401) ends the session. One that fails
// otherwise (a 5xx while the database is away, no answer at all) keeps it: the refresh is tried
// again with a growing pause, the server-away handler is told, and the callers waiting for it
// carry on once the server answers.

const LOCK_NAME = 'qel-session-refresh';
const LAST_REFRESH_KEY = 'qel.session.refreshed_at';
const REFRESH_PATH = '/api/v1/public/auth/refresh';
// A refresh that takes this long is no answer.
const REFRESH_TIMEOUT_MS = 20_000;
export const RETRY_FIRST_MS = 500;
export const RETRY_LAST_MS = 8_000;

export type RefreshOutcome = 'refreshed' | 'refused' | 'unavailable';

// What the status of a refresh answer means for the session (0: no answer).
export function refreshOutcome(status: number): RefreshOutcome {
  if (status >= 200 && status < 300) return 'refreshed';
  if (status === 400 || status === 401) return 'refused';
  return 'unavailable';
}

// The pause before retry number `attempt` (0 for the first retry): doubling, capped.
export function retryDelay(attempt: number): number {
  return Math.min(RETRY_FIRST_MS * 2 ** attempt, RETRY_LAST_MS);
}

let inFlight: Promise<boolean> | null = null;
let serverAway: (away: boolean) => void = () => {};

// Told true when a refresh could not reach the server and is being retried, false once it answers.
export function onServerAway(handler: (away: boolean) => void): void {
  serverAway = handler;
}

function lastRefresh(): number {
  try {
    return Number(localStorage.getItem(LAST_REFRESH_KEY) ?? 0) || 0;
  } catch {
    return 0;
  }
}

function noteRefresh(at: number): void {
  try {
    localStorage.setItem(LAST_REFRESH_KEY, String(at));
  } catch {
    // Private modes may refuse storage; the lock alone still serializes.
  }
}

async function withLock<T>(work: () => Promise<T>): Promise<T> {
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
  if (!locks) return work();
  return locks.request(LOCK_NAME, { mode: 'exclusive' }, work) as Promise<T>;
}

function timeoutSignal(): AbortSignal | undefined {
  return typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(REFRESH_TIMEOUT_MS) : undefined;
}

async function refreshOnce(requestSentAt: number): Promise<RefreshOutcome> {
  if (lastRefresh() >= requestSentAt) return 'refreshed';
  let status = 0;
  try {
    const res = await fetch(REFRESH_PATH, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { Accept: 'application/json' },
      signal: timeoutSignal(),
    });
    status = res.status;
  } catch {
    status = 0;
  }
  const outcome = refreshOutcome(status);
  if (outcome === 'refreshed') noteRefresh(Date.now());
  return outcome;
}

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Tries until the server answers; the lock is held for each try, not for the pauses, so another
// tab's refresh meanwhile counts for this one.
async function refreshUntilAnswered(requestSentAt: number): Promise<boolean> {
  for (let attempt = 0; ; attempt++) {
    const outcome = await withLock(() => refreshOnce(requestSentAt));
    if (outcome !== 'unavailable') {
      if (attempt > 0) serverAway(false);
      return outcome === 'refreshed';
    }
    if (attempt === 0) serverAway(true);
    await pause(retryDelay(attempt));
  }
}

// True when the session holds fresh tokens (refreshed now or by someone else meanwhile), false
// when the server refused the refresh token. Pending while the server does not answer.
export function refreshSession(requestSentAt: number): Promise<boolean> {
  if (inFlight) return inFlight;
  inFlight = refreshUntilAnswered(requestSentAt).finally(() => {
    inFlight = null;
  });
  return inFlight;
}

// After a sign-in the tokens are new: requests sent before it must not count on them.
export function noteSignedIn(): void {
  noteRefresh(Date.now());
}
