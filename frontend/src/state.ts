// What the whole application shares: the server's settings, the languages, the UI language and
// the signed-in account.
import { reactive } from 'vue';
import type { Language, Settings, UserSession } from './api/types';
import { getDictionary, getLanguages, getMe, getSettings } from './api/endpoints';
import { ApiError } from './api/client';
import { setDictionary } from './i18n/dictionary';

export const state = reactive({
  settings: null as Settings | null,
  langs: [] as Language[],
  lang: null as Language | null,
  user: null as UserSession | null,
  booted: false,
  bootFailed: false,
  // A server message to show on the next page (after sign-out, after a password reset).
  flash: null as string | null,
  // A session refresh could not reach the server and is being retried; the page stays as it is.
  serverAway: false,
});

export function setFlash(text: string | null | undefined): void {
  state.flash = text ?? null;
}

export function takeFlash(): string | null {
  const text = state.flash;
  state.flash = null;
  return text;
}

const LANG_COOKIE_MAX_AGE = 365 * 24 * 3600;

export function languageByIso(iso: string | undefined): Language | undefined {
  return state.langs.find((l) => l.iso_code === iso);
}

function cookieLanguageId(): number {
  const m = /(?:^|;\s*)lang_id=(\d+)/.exec(document.cookie);
  return m ? Number(m[1]) : 0;
}

// The language for a visitor whose address names none: the cookie, the browser, the default.
export function preferredLanguage(): Language | undefined {
  const byCookie = state.langs.find((l) => l.id === cookieLanguageId());
  if (byCookie) return byCookie;
  for (const tag of navigator.languages ?? []) {
    const found = languageByIso(tag.split('-')[0]?.toLowerCase());
    if (found) return found;
  }
  return state.langs.find((l) => l.is_default) ?? state.langs[0];
}

// The dictionary, the page's lang and dir, and the cookie that makes server messages follow.
export async function useLanguage(lang: Language): Promise<void> {
  if (state.lang?.id === lang.id) return;
  document.cookie = `lang_id=${lang.id}; path=/; max-age=${LANG_COOKIE_MAX_AGE}; SameSite=Lax`;
  try {
    const res = await getDictionary(lang.id);
    setDictionary(res.items, lang.id);
  } catch {
    setDictionary(undefined, lang.id);  // the keys stand in for the texts
  }
  state.lang = lang;
  document.documentElement.lang = lang.iso_code;
  document.documentElement.dir = lang.rtl ? 'rtl' : 'ltr';
}

export async function reloadDictionary(): Promise<void> {
  if (!state.lang) return;
  const res = await getDictionary(state.lang.id);
  setDictionary(res.items, state.lang.id);
}

export async function boot(): Promise<void> {
  const [settings, langs] = await Promise.all([getSettings(), getLanguages()]);
  state.settings = settings.items;
  state.langs = langs.items.filter((l) => l.active);
  await refreshUser();
  state.booted = true;
  state.bootFailed = false;
}

// Only the server's refusal signs the user out here; a failure to reach it keeps who is signed in.
export async function refreshUser(): Promise<void> {
  try {
    state.user = (await getMe()).user;
  } catch (e) {
    if (!(e instanceof ApiError) || (e.kind === 'http' && e.status < 500)) state.user = null;
  }
}
