// Opens the signed-in tenant's on-device store and starts what runs on it (health probe, sync,
// outbox); every sign-out, and a sign-in to another tenant, closes it again. Only the main window
// does this: the host has one store per process, and a second window would sync and drain it a
// second time.
import { useConnectionStore } from '@/core/api/connection';
import { currentTenant, isSessionCurrent, parseTenant, sessionGeneration } from '@/core/api/credentials';
import { offlineReader } from '@/core/api/resource';
import { invoke, isDesktop, isMainWindow } from '@/core/desktop';
import { onSignOut, onTenantChange } from '@/core/lifecycle';
import { SalesOutbox } from '@/core/outbox/salesOutbox';
import { isStoreActive, markStoreActive, markStoreInactive } from './activeStore';
import { DesktopStore } from './desktopStore';
import { fallbackReader } from './fallbackReader';
import { SYNC_INTERVAL_MS, SyncEngine } from './syncEngine';

// Left out of every build but the end-to-end tests' one.
if (import.meta.env.VITE_TULVAR_E2E === '1') void import('./testHooks').then((m) => m.installTestHooks());

let hooksRegistered = false;
// Activation and deactivation run one after the other: a sign-in right after a sign-out must
// not unlock its store before the old one has been locked.
let transitions: Promise<void> = Promise.resolve();

function serialised(step: () => Promise<void>): Promise<void> {
  const next = transitions.then(step, step);
  transitions = next.catch(() => undefined);
  return next;
}

function localDate(d = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// Quiet unless there is something to say; the host shows its own prompt when an update exists.
function checkForUpdate(): void {
  invoke<string>('maybe_check_update', { today: localDate() }).then(
    (outcome) => {
      if (outcome) console.info('[updater]', outcome);
    },
    (e) => console.warn('[updater] check failed:', e),
  );
}

export function activateStore(tenant: unknown): Promise<void> {
  const tenantId = parseTenant(tenant);
  if (!isDesktop() || !isMainWindow() || tenantId === null) return Promise.resolve();
  return serialised(() => activate(tenantId));
}

async function activate(tenantId: number): Promise<void> {
  // Asked twice in one tick (mount and the sign-in watch), or for a session already over.
  if (isStoreActive() || currentTenant() !== tenantId) return;
  const session = sessionGeneration();
  checkForUpdate();
  if (!hooksRegistered) {
    hooksRegistered = true;
    onSignOut(deactivateStore);
    onTenantChange(deactivateStore);
  }
  try {
    await DesktopStore.unlock(tenantId);
  } catch {
    // Without a store the screens read from the server only; nothing to tell the user.
    return;
  }
  if (!isSessionCurrent(session)) {
    // Signed out while the store was opening: nobody may write into it now.
    await DesktopStore.lock().catch(() => undefined);
    return;
  }
  markStoreActive(tenantId);
  offlineReader.current = fallbackReader;
  useConnectionStore().startStoreProbing();
  SyncEngine.start(tenantId, SYNC_INTERVAL_MS);
  void SalesOutbox.start();
}

export function deactivateStore(): Promise<void> {
  return serialised(deactivate);
}

async function deactivate(): Promise<void> {
  if (!isStoreActive()) return;
  markStoreInactive();
  useConnectionStore().stopStoreProbing();
  // The store stays open until the running pull and the sale in flight have settled, so the
  // answer to a sale already sent is still recorded against it.
  await Promise.allSettled([SyncEngine.stop(), SalesOutbox.stop()]);
  try {
    await DesktopStore.lock();
  } catch {
    // a store that will not lock is closed with the page anyway
  }
}
