import { createApp } from 'vue';
import { createPinia } from 'pinia';
import 'element-plus/theme-chalk/base.css';
import './shell/theme.css';
import App from './App.vue';
import { joinSessionWindows } from './api/client';
import { getStoredUser, restoreCredentials } from './api/credentials';
import { registerServiceWorker } from './boot/serviceWorker';
import { createAppRouter } from './router';
import { installGuards } from './router/guards';
import { resolvePage } from './router/pages';
import { useSessionStore } from './session/store';

registerServiceWorker();

async function boot(): Promise<void> {
  // Nobody is signed in on this device, so the sign-in screen shows first: its code loads while
  // the session and the router start instead of after the first navigation.
  if (!getStoredUser())
    void resolvePage('auth/LoginPage')
      .load()
      .catch(() => undefined);
  const app = createApp(App);
  const pinia = createPinia();
  app.use(pinia);
  const session = useSessionStore(pinia);

  // On the desktop the tokens come back from the keychain; the session is read after them. A
  // preview window reads the main window's session the same way and renews it through it.
  await restoreCredentials();
  joinSessionWindows();
  session.initializeAuth();
  if (session.user?.tenant_id) {
    await session.loadPermissions().catch(() => undefined);
  }

  // Installing the router starts the first navigation, so its guard must see the session.
  const router = createAppRouter();
  installGuards(router, () => session);
  app.use(router);
  app.mount('#app');
}

void boot();
