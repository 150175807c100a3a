// Every page lives under the language's ISO code; the mailed links are such paths.
import { createRouter, createWebHistory, type RouteLocationNormalized } from 'vue-router';
import { boot, languageByIso, prepareTexts, preferredLanguage, refreshUser, state, useLanguage } from './state';
import { pathInLanguage } from './navigation';
import { grants, type Need } from './lib/roles';
// The sign-in screen is most visits' first: in the entry bundle, it costs no round trip more.
import PublicLayout from './views/PublicLayout.vue';
import SignIn from './views/SignIn.vue';

declare module 'vue-router' {
  interface RouteMeta {
    // 'user': signed-in only; 'guest': signed-out only (signed-in users go home); absent: anyone.
    access?: 'user' | 'guest';
    // The least role the page is for; the shell shows a refusal in its place to anyone less.
    role?: Need;
    title?: string;
  }
}

export const router = createRouter({
  history: createWebHistory(),
  routes: [
    { path: '/', component: () => import('./views/NotFound.vue') },
    // The signed-in shell first: "/pl" is its home page, not an empty public layout.
    {
      path: '/:lang([a-zA-Z]{2})',
      component: () => import('./views/ShellLayout.vue'),
      meta: { access: 'user' },
      children: [
        { path: '', name: 'home', component: () => import('./views/ProductPicker.vue'), meta: { access: 'user', role: 'editor', title: 'product.picker_title' } },
        {
          path: 'products/:product(\\d+)/:shop(\\d+)/:textLang([a-zA-Z]{2})',
          name: 'product',
          component: () => import('./views/ProductEditor.vue'),
          meta: { access: 'user', role: 'editor', title: 'product.editor_title' },
        },
        { path: 'catalogue', name: 'catalogue', component: () => import('./catalogue/CatalogueView.vue'), meta: { access: 'user', role: 'editor', title: 'catalogue.title' } },
        { path: 'jobs', name: 'jobs', component: () => import('./catalogue/JobsView.vue'), meta: { access: 'user', role: 'editor', title: 'catalogue.jobs_title' } },
        { path: 'review', name: 'review', component: () => import('./catalogue/ReviewView.vue'), meta: { access: 'user', role: 'editor', title: 'catalogue.review_title' } },
        { path: 'glossary', name: 'glossary', component: () => import('./quality/GlossaryView.vue'), meta: { access: 'user', role: 'editor', title: 'quality.glossary_title' } },
        { path: 'admin/languages', name: 'language-styles', component: () => import('./quality/LanguageStylesView.vue'), meta: { access: 'user', role: 'admin', title: 'quality.styles_title' } },
        { path: 'admin/users', name: 'admin-users', component: () => import('./views/AdminUsers.vue'), meta: { access: 'user', role: 'admin', title: 'admin.users_title' } },
        { path: 'admin/users/:id(\\d+)', name: 'admin-user', component: () => import('./views/AdminUserDetail.vue'), meta: { access: 'user', role: 'admin', title: 'admin.account_title' } },
        { path: 'security', name: 'security', component: () => import('./security/SecurityPage.vue'), meta: { access: 'user', title: 'security.title' } },
        { path: 'devices', name: 'devices', component: () => import('./devices/SignedInDevices.vue'), meta: { access: 'user', title: 'devices.title' } },
        { path: 'settings', name: 'settings', component: () => import('./views/SettingsView.vue'), meta: { access: 'user', title: 'settings.title' } },
      ],
    },
    {
      path: '/:lang([a-zA-Z]{2})',
      component: PublicLayout,
      children: [
        { path: 'sign-in', name: 'sign-in', component: SignIn, meta: { access: 'guest', title: 'auth.sign_in' } },
        { path: 'sign-in/code', name: 'sign-in-code', component: () => import('./views/SignInCode.vue'), meta: { access: 'guest', title: 'auth.code_title' } },
        { path: 'register', name: 'register', component: () => import('./views/Register.vue'), meta: { access: 'guest', title: 'auth.register' } },
        { path: 'verify-email', name: 'verify-email', component: () => import('./views/VerifyEmail.vue'), meta: { title: 'auth.verify_title' } },
        { path: 'forgot-password', name: 'forgot-password', component: () => import('./views/ForgotPassword.vue'), meta: { title: 'auth.forgot_title' } },
        { path: 'reset-password', name: 'reset-password', component: () => import('./views/ResetPassword.vue'), meta: { title: 'auth.reset_title' } },
      ],
    },
    { path: '/:lang([a-zA-Z]{2})/:rest(.*)*', name: 'not-found', component: () => import('./views/NotFound.vue') },
    { path: '/:rest(.*)*', component: () => import('./views/NotFound.vue') },
  ],
});

let booting: Promise<void> | null = null;

router.beforeEach(async (to) => {
  booting ??= boot();
  try {
    await booting;
  } catch {
    booting = null;  // App shows the failure with a retry
    state.bootFailed = true;
    return true;
  }
  const lang = languageByIso(String(to.params.lang ?? '').toLowerCase());
  if (!lang) {
    const fallback = preferredLanguage();
    if (!fallback) return true;  // no language at all: the page shows the keys
    return pathInLanguage(to.fullPath, fallback.iso_code);
  }
  const access = to.meta.access;
  // The role may have changed since the session was read: ask again before refusing.
  if (state.user && !grants(state.user.role, to.meta.role)) await refreshUser();
  if (access === 'user' && !state.user) {
    return { name: 'sign-in', params: { lang: lang.iso_code }, query: { redirect: to.fullPath } };
  }
  if (access === 'guest' && state.user) return { name: 'home', params: { lang: lang.iso_code } };
  // Asked now, awaited once the page's code is loaded too: one round trip for both.
  prepareTexts(lang, needsWholeDictionary(to));
  return true;
});

// Signed-out pages show only the first screen's texts; every other page the whole dictionary.
function needsWholeDictionary(to: RouteLocationNormalized): boolean {
  return to.meta.access === 'user';
}

router.beforeResolve(async (to) => {
  const lang = languageByIso(String(to.params.lang ?? '').toLowerCase());
  if (lang) await useLanguage(lang, needsWholeDictionary(to));
});
