// Opens the signed-in tenant's on-device store and starts what runs on it (health probe, sync,
// outbox); every sign-out closes it again.
import { useConnectionStore } from '@/core/api/connection';
import { offlineReader } from '@/core/api/resource';
import { invoke, isDesktop } from '@/core/desktop';
import { onSignOut } from '@/core/lifecycle';
import { SalesOutbox } from '@/core/outbox/salesOutbox';
import { isStoreActive, markStoreActive, markStoreInactive } from './activeStore';
import { DesktopStore } from './desktopStore';
import { fallbackReader } from './fallbackReader';
import { SYNC_INTERVAL_MS, SyncEngine } from './syncEngine';

// Left out of every build but the end-to-end tests' one.
if (import.meta.env.VITE_TULVAR_E2E === '1') void import('./testHooks').then((m) => m.installTestHooks());

let signOutRegistered = false;
// The root component may ask twice in one tick (mount and the sign-in watch).
let activating = false;

function tenantNumber(tenant: unknown): number | null {
  if (typeof tenant === 'number') return Number.isInteger(tenant) ? tenant : null;
  if (typeof tenant === 'string' && /^\s*\d+\s*$/.test(tenant)) return Number(tenant);
  return null;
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

export async function activateStore(tenant: unknown): Promise<void> {
  const tenantId = tenantNumber(tenant);
  if (!isDesktop() || isStoreActive() || activating || tenantId === null) return;
  activating = true;
  try {
    await activate(tenantId);
  } finally {
    activating = false;
  }
}

async function activate(tenantId: number): Promise<void> {
  checkForUpdate();
  if (!signOutRegistered) {
    signOutRegistered = true;
    onSignOut(deactivateStore);
  }
  try {
    await DesktopStore.unlock(tenantId);
  } catch {
    // Without a store the screens read from the server only; nothing to tell the user.
    return;
  }
  markStoreActive(tenantId);
  offlineReader.current = fallbackReader;
  useConnectionStore().startStoreProbing();
  SyncEngine.start(tenantId, SYNC_INTERVAL_MS);
  void SalesOutbox.start();
}

export async function deactivateStore(): Promise<void> {
  if (!isStoreActive()) return;
  markStoreInactive();
  SyncEngine.stop();
  SalesOutbox.stop();
  useConnectionStore().stopStoreProbing();
  try {
    await DesktopStore.lock();
  } catch {
    // a store that will not lock is closed with the page anyway
  }
}
