import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import type { Router } from 'vue-router';
import type { FakeAnswer, SeenRequest } from '@/core/api/fakeServer';

vi.mock('@/shared/notify', () => ({
  toast: { error: vi.fn(), success: vi.fn(), info: vi.fn(), warn: vi.fn() },
}));

// The store keeps one listener per page life, so every case loads the modules afresh.
async function load(opts: {
  desktop: boolean;
  permissions?: Record<string, boolean>;
  answer: (r: SeenRequest) => FakeAnswer;
}) {
  vi.resetModules();
  if (opts.desktop) window.__TULVAR__ = { invoke: vi.fn(async () => null), listen: () => () => {} } as never;
  else delete window.__TULVAR__;
  const { installFakeServer } = await import('@/core/api/fakeServer');
  const seen = installFakeServer(opts.answer);
  setActivePinia(createPinia());
  const { useSessionStore } = await import('@/core/session/store');
  useSessionStore().$patch({
    token: 't',
    user: {
      id: 1,
      name: 'Asha',
      tenant_id: 1,
      is_owner: false,
      permissions: opts.permissions ?? {},
    } as never,
  });
  const { useShortcutActions } = await import('./store');
  const router = { push: vi.fn(() => Promise.resolve()) };
  const store = useShortcutActions();
  store.install(router as unknown as Router);
  await vi.waitFor(() => undefined);
  return { store, router, seen };
}

function press(init: KeyboardEventInit): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(e);
  return e;
}

const preferences = (shortcuts: unknown): FakeAnswer => ({ status: 200, body: { data: { shortcuts } } });

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__TULVAR__);

describe('shortcut actions', () => {
  it('installs nothing outside the desktop: no listener, no preferences call', async () => {
    const { router, seen } = await load({
      desktop: false,
      permissions: { 'sales_invoices.create': true },
      answer: () => preferences({}),
    });
    const e = press({ key: 'F2' });
    expect(e.defaultPrevented).toBe(false);
    expect(router.push).not.toHaveBeenCalled();
    expect(seen).toHaveLength(0);
  });

  it("takes the account's bindings at start; they replace the device's", async () => {
    localStorage.setItem('shortcuts.overrides', JSON.stringify({ 'pos-open': 'Alt+O' }));
    const { store, router, seen } = await load({
      desktop: true,
      permissions: { 'sales_invoices.create': true },
      answer: () => preferences({ 'sales-invoice-new': 'ctrl+shift+i' }),
    });
    await vi.waitFor(() => expect(store.overrides).toEqual({ 'sales-invoice-new': 'Ctrl+Shift+I' }));
    expect(seen.map((r) => `${r.method} ${r.url}`)).toEqual([
      expect.stringMatching(/^GET .*auth\/preferences$/),
    ]);
    expect(JSON.parse(localStorage.getItem('shortcuts.overrides')!)).toEqual({
      'sales-invoice-new': 'Ctrl+Shift+I',
    });

    expect(press({ key: 'F2' }).defaultPrevented).toBe(false);
    const e = press({ key: 'I', ctrlKey: true, shiftKey: true });
    expect(e.defaultPrevented).toBe(true);
    expect(router.push).toHaveBeenCalledWith({ name: 'sales-invoices-create' });
  });

  it('keeps the device copy when the account cannot be reached', async () => {
    localStorage.setItem('shortcuts.overrides', JSON.stringify({ 'pos-open': 'Alt+O' }));
    const { store, seen } = await load({
      desktop: true,
      answer: () => ({ status: 500, body: { message: 'down' } }),
    });
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    expect(store.overrides).toEqual({ 'pos-open': 'Alt+O' });
  });

  it('lets a key through untouched when the user lacks the permission', async () => {
    const { router } = await load({ desktop: true, answer: () => preferences({}) });
    expect(press({ key: 'F2' }).defaultPrevented).toBe(false);
    expect(router.push).not.toHaveBeenCalled();
    // The palette needs no permission.
    expect(press({ key: 'k', ctrlKey: true }).defaultPrevented).toBe(true);
  });

  it('refuses a combination another action holds, and saving adopts the stored map', async () => {
    let stored: unknown = {};
    const { store, seen } = await load({
      desktop: true,
      answer: (r) => {
        if (r.method === 'PUT') stored = { ...(r.body as { shortcuts: object }).shortcuts, help: '' };
        return preferences(stored);
      },
    });
    expect(store.setBinding('go-items', 'Ctrl+K')?.id).toBe('command-palette');
    expect(store.keysFor('go-items')).toBe('');
    expect(store.setBinding('go-items', 'Alt+I')).toBeNull();
    store.clearBinding('pos-open');
    await store.persist();
    expect(seen.at(-1)?.body).toEqual({ shortcuts: { 'go-items': 'Alt+I', 'pos-open': '' } });
    // What the server answered wins (here it also disabled "help").
    expect(store.overrides).toEqual({ 'go-items': 'Alt+I', 'pos-open': '', help: '' });
    store.resetBinding('pos-open');
    expect(store.keysFor('pos-open')).toBe('Alt+P');
  });
});
