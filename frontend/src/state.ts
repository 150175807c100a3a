// What the whole application shares: the server's settings, the languages, the UI language and
// the signed-in account.
import { reactive, watch } from 'vue';
import type { Language, Settings, TranslationTree, UserSession } from './api/types';
import { getDictionary, getFirstScreenTexts, getLanguages, getMe, getSettings } from './api/endpoints';
import { ApiError } from './api/client';
import { setDictionary, setFallbackDictionary } from './i18n/dictionary';

export const state = reactive({
  settings: null as Settings | null,
  langs: [] as Language[],
  lang: null as Language | null,
  user: null as UserSession | null,
  // A policy requires this account to set up a second factor before anything else.
  totpEnrolmentRequired: false,
  booted: false,
  // The open page's own title (the product being edited), in place of its route's.
  pageTitle: null as string | null,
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

// The texts come in two parts. The signed-out screens' few components, in every language, are
// asked at boot (the entry page preloads them: the language is not known yet); a language's
// whole dictionary only when a signed-in page needs it, once per language.
let firstScreen: Promise<TranslationTree | undefined> | null = null;
const dictionaries = new Map<number, Promise<TranslationTree | undefined>>();
let wholeLoaded = false;

function askFirstScreenTexts(): void {
  firstScreen = getFirstScreenTexts().then(
    (res) => res.items,
    () => undefined,  // the whole dictionary stands in
  );
}

function dictionaryOf(langId: number): Promise<TranslationTree | undefined> {
  let pending = dictionaries.get(langId);
  if (!pending) {
    pending = getDictionary(langId).then(
      (res) => res.items,
      () => {
        dictionaries.delete(langId);  // asked again on the next page
        return undefined;  // the default language's texts, then the keys, stand in
      },
    );
    dictionaries.set(langId, pending);
  }
  return pending;
}

function defaultLanguage(): Language | undefined {
  return state.langs.find((l) => l.is_default);
}

// Starts what a page in `lang` needs without waiting for it (the router loads the page's code
// meanwhile): the whole dictionary of `lang` and of the default language under it.
export function prepareTexts(lang: Language, whole: boolean): void {
  if (!whole) return;
  void dictionaryOf(lang.id);
  const fallback = defaultLanguage();
  if (fallback && fallback.id !== lang.id) void dictionaryOf(fallback.id);
}

async function textsOf(langId: number, whole: boolean): Promise<TranslationTree | undefined> {
  // A whole dictionary already asked for is used by signed-out pages too.
  if (whole || dictionaries.has(langId)) return dictionaryOf(langId);
  return (await firstScreen) ?? dictionaryOf(langId);
}

// The dictionary (with the default language's texts under it), the page's lang and dir, and the
// cookie that makes server messages follow. `whole`: the page needs more than the first screen's.
export async function useLanguage(lang: Language, whole = true): Promise<void> {
  if (state.lang?.id === lang.id && (wholeLoaded || !whole)) return;
  document.cookie = `lang_id=${lang.id}; path=/; max-age=${LANG_COOKIE_MAX_AGE}; SameSite=Lax`;
  const fallback = defaultLanguage();
  const [tree, fallbackTree] = await Promise.all([
    textsOf(lang.id, whole),
    fallback && fallback.id !== lang.id ? textsOf(fallback.id, whole) : undefined,
  ]);
  setDictionary(tree, lang.id);
  setFallbackDictionary(fallbackTree, fallback?.id ?? lang.id);
  wholeLoaded = dictionaries.has(lang.id);
  state.lang = lang;
  document.documentElement.lang = lang.iso_code;
  document.documentElement.dir = lang.rtl ? 'rtl' : 'ltr';
}

export async function reloadDictionary(): Promise<void> {
  if (!state.lang) return;
  dictionaries.clear();
  firstScreen = null;
  const res = await getDictionary(state.lang.id);
  dictionaries.set(state.lang.id, Promise.resolve(res.items));
  setDictionary(res.items, state.lang.id);
}

// Signed in on this browser, as far as it can tell without asking: the readable cookie lasts as
// long as the access token, the mark until the session is seen to end, so a session that needs
// a refresh is still tried and a signed-out visitor sends nothing that must fail.
const SESSION_MARK = 'qel.session.active';

function mayHaveSession(): boolean {
  if (/(?:^|;\s*)is_authenticated=1(?:;|$)/.test(document.cookie)) return true;
  try {
    return localStorage.getItem(SESSION_MARK) === '1';
  } catch {
    return false;
  }
}

watch(
  () => state.user,
  (user) => {
    try {
      if (user) localStorage.setItem(SESSION_MARK, '1');
      else localStorage.removeItem(SESSION_MARK);
    } catch {
      // Private modes may refuse storage; the cookie alone then decides.
    }
  },
);

// Settings, languages, the first screen's texts and the account, all at once: on a slow line
// each round trip is what the first screen waits for. A browser that may be signed in also asks
// for its language's whole dictionary, which its first page will likely need.
export async function boot(): Promise<void> {
  askFirstScreenTexts();
  const user = mayHaveSession() ? refreshUser() : Promise.resolve();
  const cookieLang = cookieLanguageId();
  if (cookieLang && mayHaveSession()) void dictionaryOf(cookieLang);
  const [settings, langs] = await Promise.all([getSettings(), getLanguages()]);
  state.settings = settings.items;
  state.langs = langs.items.filter((l) => l.active);
  await user;
  state.booted = true;
  state.bootFailed = false;
}

// Only the server's refusal signs the user out here; a failure to reach it keeps who is signed in.
export async function refreshUser(): Promise<void> {
  try {
    const me = await getMe();
    state.user = me.user;
    state.totpEnrolmentRequired = me.totp_enrolment_required === true;
  } catch (e) {
    if (!(e instanceof ApiError) || (e.kind === 'http' && e.status < 500)) {
      state.user = null;
      state.totpEnrolmentRequired = false;
    }
  }
}
