// Where to go after signing in: back to the page that asked, if it is one of ours.
import type { LocationQuery } from 'vue-router';

export function safeRedirect(query: LocationQuery, fallback: string): string {
  const r = query.redirect;
  const target = Array.isArray(r) ? r[0] : r;
  // Only paths of this site: "//host" and "/\host" would leave it.
  if (typeof target === 'string' && /^\/(?![/\\])/.test(target)) return target;
  return fallback;
}
