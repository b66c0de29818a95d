import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './harness';
import { startKeyring, type Keyring } from './keyring';
import { badgeText, signIn, startStandIn, useTestHost, waitForStore, type StandIn } from './offlineSupport';

const RESOURCES = ['sales/invoices', 'purchase/invoices', 'master/parties', 'master/items'];
const OFFLINE_TEXT = 'You are offline. Creating, editing and deleting are disabled until you reconnect.';

function fyFloor(today = new Date()): string {
  const start = today.getMonth() + 1 >= 4 ? today.getFullYear() : today.getFullYear() - 1;
  return `${start - 1}-04-01`;
}

const syncFinished = `const T = window.__TULVAR__ && window.__TULVAR_TEST__;
  return T && !T.SyncEngine.syncing && T.SyncEngine.lastSyncedAt !== null;`;

// The on-device data of a signed-in tenant through the real host, keyring and stand-in server.
describe('offline data layer', () => {
  let keyring: Keyring;
  let server: StandIn;
  let app: Desktop;

  beforeAll(async () => {
    await useTestHost();
    keyring = await startKeyring();
    server = await startStandIn(['--seed-large', '3000']);
  }, 600_000);

  afterAll(async () => {
    await app?.stop();
    await server?.stop();
    await keyring?.stop();
  });

  it('sign-in unlocks the tenant store and the first sync seeds all four resources', async () => {
    app = await startDesktop({ env: { ...keyring.env, TULVAR_API_BASE_URL: server.api } });
    await app.setScriptTimeout(120_000);
    await signIn(app);
    await app.waitFor(syncFinished, 120_000);

    const r = await app.executeAsync<Record<string, unknown>>(
      `
      const call = (n, a) => window.__TULVAR__.invoke(n, a);
      const T = window.__TULVAR_TEST__;
      const out = { dir: await call('store_data_dir'), cursors: {}, progress: {} };
      for (const res of arguments[0]) {
        out.cursors[res] = await call('store_meta_get', { tenantId: 1, resource: res });
        out.progress[res] = T.SyncEngine.progress[res].status;
      }
      out.localInvoices = (await call('store_query', { tenantId: 1, resource: 'sales/invoices', spec: { docDateFrom: arguments[1], perPage: 1 } })).total;
      // The key lives in the keychain: a lock and an unlock by tenant number alone reopens the file.
      await call('store_lock');
      await call('store_unlock', { tenantId: 1 });
      out.reopened = (await call('store_query', { tenantId: 1, resource: 'master/parties', spec: { perPage: 1 } })).total;
      return out;`,
      RESOURCES,
      fyFloor(),
    );

    const file = join(r.dir as string, 'tenant_1.db');
    expect(existsSync(file)).toBe(true);
    expect(readFileSync(file).subarray(0, 16).toString('latin1')).not.toBe('SQLite format 3\0');
    for (const res of RESOURCES) {
      expect(r.progress).toHaveProperty([res], 'done');
      expect((r.cursors as Record<string, { seededFyFloor: string; lastId: number }>)[res]).toMatchObject({
        seededFyFloor: fyFloor(),
        lastId: expect.any(Number),
      });
    }
    const onServer = await server.get(`sales/invoices?per_page=1&date_from=${fyFloor()}`);
    expect(r.localInvoices).toBe(onServer.data.total);
    expect(r.reopened).toBe(50);
    expect(await badgeText(app)).toBe('Synced just now');
  });

  it('with the server away, lists and details answer from the store and writes are refused', async () => {
    await server.faults({ outage: 502 });
    const r = await app.executeAsync<Record<string, unknown>>(`
      const T = window.__TULVAR_TEST__;
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e && e.message || String(e) }));
      const parties = T.resource('master/parties');
      const items = T.resource('master/items');
      const out = {};
      // The first call still goes to the server, fails with 502 and falls back.
      out.parties = await parties.list({ page: 2, per_page: 20 });
      out.state = window.__TULVAR_TEST__ && document.querySelector('[data-testid=sync-status-badge]').textContent.trim();
      out.items = await items.list({ per_page: 10, search: 'a' });
      out.detail = await parties.get(out.parties.data[0].id);
      window.dispatchEvent(new Event('offline'));
      out.write = await settle(parties.create({ name: 'Offline Party' }));
      return out;`);
    expect(r.parties).toMatchObject({
      total: 50,
      per_page: 20,
      current_page: 2,
      last_page: 3,
      from: 21,
      to: 40,
    });
    expect((r.parties as { data: unknown[] }).data).toHaveLength(20);
    expect(r.items).toMatchObject({ per_page: 10, current_page: 1, from: 1, to: 10 });
    expect(r.detail).toMatchObject({ id: (r.parties as { data: { id: number }[] }).data[0]!.id });
    expect(r.write).toEqual({ err: OFFLINE_TEXT });
    await app.waitFor(
      `return document.querySelector('[data-testid=sync-status-badge]').textContent.includes('Offline · local data')`,
    );

    await server.faults({ reset: true });
    await app.execute(`window.dispatchEvent(new Event('online'))`);
    await app.waitFor(
      `return document.querySelector('[data-testid=sync-status-badge]').textContent.includes('Synced')`,
      20_000,
    );
  });

  it('signing out during a run locks the store; the next sign-in resumes from the cursors', async () => {
    // A fresh device, so the first pull is long; slow answers keep it running while we sign out.
    await app.stop();
    app = await startDesktop({ env: { ...keyring.env, TULVAR_API_BASE_URL: server.api } });
    await app.setScriptTimeout(120_000);
    await server.faults({ latency_ms: 150 });
    await signIn(app);
    await app.waitFor(`return (window.__TULVAR_TEST__.SyncEngine.progress['sales/invoices'] || {}).pulled === 0
      && window.__TULVAR_TEST__.SyncEngine.syncing`);
    const r = await app.executeAsync<Record<string, unknown>>(`
      const T = window.__TULVAR_TEST__;
      await T.session().logout();
      const until = Date.now() + 60000;
      while (T.SyncEngine.syncing && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
      const progress = {};
      for (const [k, v] of Object.entries(T.SyncEngine.progress)) progress[k] = v.status;
      return { progress, unlocked: await window.__TULVAR__.invoke('store_is_unlocked'), active: T.activeStoreTenant() };`);
    expect(r.unlocked).toBe(false);
    expect(r.active).toBeNull();
    expect(r.progress).toHaveProperty(['sales/invoices'], 'error');
    expect(Object.values(r.progress as Record<string, string>)).not.toContain('syncing');
    expect(await badgeText(app)).toBeNull();

    await server.faults({ reset: true });
    await signIn(app);
    await waitForStore(app);
    await app.waitFor(syncFinished, 120_000);
    const local = await app.executeAsync<{ total: number; floor: string }>(
      `
      const call = (n, a) => window.__TULVAR__.invoke(n, a);
      const total = (await call('store_query', { tenantId: 1, resource: 'sales/invoices', spec: { docDateFrom: arguments[0], perPage: 1 } })).total;
      const floor = (await call('store_meta_get', { tenantId: 1, resource: 'sales/invoices' })).seededFyFloor;
      return { total, floor };`,
      fyFloor(),
    );
    const onServer = await server.get(`sales/invoices?per_page=1&date_from=${fyFloor()}`);
    expect(local).toEqual({ total: onServer.data.total, floor: fyFloor() });
  });
});
