import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { http } from '@/core/api/client';
import { clearCredentials, storeTokens, storeUser } from '@/core/api/credentials';
import { installFakeServer } from '@/core/api/fakeServer';
import { runSignOutHooks } from '@/core/lifecycle';
import { activateStore } from './activation';
import { activeStoreTenant, isStoreActive } from './activeStore';
import { fakeOutbox, installFakeBridge, type FakeBridge } from './fakeBridge';

vi.mock('@/shared/notify', () => ({ toast: {} }));

const adapter = http.defaults.adapter;
let bridge: FakeBridge;

function signIn(tenant: number): void {
  storeTokens('t', 'r');
  storeUser({ id: 1, tenant_id: tenant });
}

async function signOut(): Promise<void> {
  clearCredentials();
  await runSignOutHooks();
}

/** A command that answers only when the test lets it. */
function gate() {
  let open: () => void = () => {};
  const opened = new Promise<void>((r) => (open = r));
  return { open, opened };
}

beforeEach(() => {
  setActivePinia(createPinia());
  const outbox = fakeOutbox();
  bridge = installFakeBridge({
    ...outbox.handlers,
    maybe_check_update: () => '',
    store_unlock: () => null,
    store_lock: () => null,
    store_meta_get: () => null,
    store_meta_set: () => null,
    store_bulk_upsert: () => 0,
    store_apply_deletions: () => null,
    token_set: () => null,
    token_clear: () => null,
  });
  installFakeServer((r) => ({
    status: 200,
    body: { data: r.url.includes('deletions') ? [] : { data: [] } },
  }));
});

afterEach(async () => {
  await signOut();
  bridge.remove();
  http.defaults.adapter = adapter;
});

const commands = () => bridge.calls.map((c) => c.command).filter((c) => !c.startsWith('token_'));

describe('store activation', () => {
  it('a sign-out while the store unlocks leaves it locked and inactive', async () => {
    const unlock = gate();
    bridge.on('store_unlock', () => unlock.opened.then(() => null));
    signIn(3);

    const activating = activateStore(3);
    await vi.waitFor(() => expect(commands()).toContain('store_unlock'));
    const signingOut = signOut();
    unlock.open();
    await Promise.all([activating, signingOut]);

    expect(isStoreActive()).toBe(false);
    expect(activeStoreTenant()).toBeNull();
    expect(commands().slice(commands().indexOf('store_unlock'))).toEqual(['store_unlock', 'store_lock']);
    expect(commands()).not.toContain('sale_pending');
  });

  it('a sign-in right after a sign-out opens the new store only after the old one is locked', async () => {
    signIn(3);
    await activateStore(3);
    expect(activeStoreTenant()).toBe(3);
    const lock = gate();
    bridge.on('store_lock', () => lock.opened.then(() => null));

    const signingOut = signOut();
    signIn(4);
    const activating = activateStore(4);
    await vi.waitFor(() => expect(commands()).toContain('store_lock'));
    expect(bridge.calls.filter((c) => c.command === 'store_unlock')).toHaveLength(1);
    lock.open();
    await Promise.all([signingOut, activating]);

    const unlocks = bridge.calls.filter((c) => c.command === 'store_unlock').map((c) => c.args.tenantId);
    expect(unlocks).toEqual([3, 4]);
    expect(activeStoreTenant()).toBe(4);
  });

  it('locks the store only after the pull in progress has settled', async () => {
    const page = gate();
    installFakeServer(async () => {
      await page.opened;
      return { status: 200, body: { data: { data: [{ id: 1, updated_at: '2025-06-01 10:00:00' }] } } };
    });
    signIn(3);
    await activateStore(3);

    const signingOut = signOut();
    await Promise.resolve();
    expect(commands()).not.toContain('store_lock');
    page.open();
    await signingOut;

    expect(commands().at(-1)).toBe('store_lock');
    expect(commands()).not.toContain('store_bulk_upsert');
  });

  it('a preview window leaves the store to the main window', async () => {
    bridge.remove();
    bridge = installFakeBridge({ store_unlock: () => null }, 'preview');
    signIn(3);
    await activateStore(3);
    expect(bridge.calls).toEqual([]);
    expect(isStoreActive()).toBe(false);
  });
});
