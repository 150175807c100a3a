import { createApp, nextTick } from 'vue';
import App from './App.vue';
import { router } from './router';
import { onSessionLost } from './api/client';
import { onServerAway } from './api/session-refresh';
import { signOut } from './api/endpoints';
import { setFlash, state } from './state';
import { t } from './i18n/dictionary';
import './style.css';

// A refresh that failed means signed out: sign in again, then come back here. A deactivated
// account is signed out here too (its cookies cleared) and told why.
onSessionLost((why) => {
  state.user = null;
  if (why === 'inactive') {
    setFlash(t('access.account_inactive'));
    void signOut().catch(() => undefined);
  }
  const here = router.currentRoute.value;
  if (here.name === 'sign-in') return;
  void router.push({
    name: 'sign-in',
    params: { lang: state.lang?.iso_code ?? String(here.params.lang ?? '') },
    query: { redirect: here.fullPath },
  });
});

// A refresh that did not reach the server keeps the session and the page; a banner says so.
onServerAway((away) => {
  state.serverAway = away;
});

// After a move inside the application, a screen reader starts at the new page's content.
router.afterEach((to, from, failure) => {
  if (failure || !from.matched.length || to.path === from.path) return;
  void nextTick(() => document.getElementById('main')?.focus({ preventScroll: true }));
});

createApp(App).use(router).mount('#app');
