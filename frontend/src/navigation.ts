// Addresses inside the application.
import type { LocationQuery } from 'vue-router';

// Where to go after signing in: back to the page that asked, if it is one of ours.
export function safeRedirect(query: LocationQuery, fallback: string): string {
  const r = query.redirect;
  const target = Array.isArray(r) ? r[0] : r;
  // Only paths of this site: "//host" and "/\host" would leave it.
  if (typeof target === 'string' && /^\/(?![/\\])/.test(target)) return target;
  return fallback;
}

const LANG_SEGMENT = /^\/[a-zA-Z]{2}(?=[/?#]|$)/;

// The same place in another language; an address without a language gets one in front.
export function pathInLanguage(fullPath: string, iso: string): string {
  if (LANG_SEGMENT.test(fullPath)) return fullPath.replace(LANG_SEGMENT, `/${iso}`);
  return `/${iso}${fullPath === '/' ? '' : fullPath}`;
}
