// One refresh of the session at a time, in this tab and across tabs. The refresh token is
// single-use: two refreshes sent with the same token would sign the user out, so a caller that
// waited for another refresh finishes without sending its own when that one rotated after the
// caller's request had left.

const LOCK_NAME = 'qel-session-refresh';
const LAST_REFRESH_KEY = 'qel.session.refreshed_at';
const REFRESH_PATH = '/api/v1/public/auth/refresh';

let inFlight: Promise<boolean> | null = null;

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

async function refreshOnce(requestSentAt: number): Promise<boolean> {
  if (lastRefresh() >= requestSentAt) return true;
  try {
    const res = await fetch(REFRESH_PATH, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { Accept: 'application/json' },
    });
    if (!res.ok) return false;
    noteRefresh(Date.now());
    return true;
  } catch {
    return false;
  }
}

// True when the session holds fresh tokens (refreshed now or by someone else meanwhile).
export function refreshSession(requestSentAt: number): Promise<boolean> {
  if (inFlight) return inFlight;
  inFlight = withLock(() => refreshOnce(requestSentAt)).finally(() => {
    inFlight = null;
  });
  return inFlight;
}

// After a sign-in the tokens are new: requests sent before it must not count on them.
export function noteSignedIn(): void {
  noteRefresh(Date.now());
}
