import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { http } from '@/core/api/client';
import { clearCredentials, storeUser } from '@/core/api/credentials';
import { installFakeServer, type SeenRequest } from '@/core/api/fakeServer';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { financialYearFloor, pullDeletions, pullResource, SyncEngine } from './syncEngine';

vi.mock('@/shared/notify', () => ({ toast: {} }));

const adapter = http.defaults.adapter;
let bridge: FakeBridge;
let cursors: Record<string, Record<string, unknown>>;

function records(from: number, count: number) {
  return Array.from({ length: count }, (_, i) => ({
    id: from + i,
    updated_at: `2025-01-01 00:00:${String(i % 60).padStart(2, '0')}.000000`,
    invoice_date: '2025-01-01',
  }));
}

beforeEach(() => {
  setActivePinia(createPinia());
  cursors = {};
  bridge = installFakeBridge({
    store_meta_get: (a) => cursors[a.resource as string] ?? null,
    store_meta_set: (args) => {
      const { resource, ...rest } = args;
      delete rest.tenantId;
      const defined = Object.fromEntries(Object.entries(rest).filter(([, v]) => v != null));
      cursors[resource as string] = { ...cursors[resource as string], ...defined };
      return null;
    },
    store_bulk_upsert: (a) => (a.rows as unknown[]).length,
    store_apply_deletions: () => null,
  });
});
afterEach(() => {
  bridge.remove();
  http.defaults.adapter = adapter;
});

const query = (r: SeenRequest) => r.params as Record<string, unknown>;

describe('pullResource', () => {
  it('sends date_from on every page of a first pull only, and stops after an empty page', async () => {
    const pages = [records(1, 500), records(501, 500), []];
    const seen = installFakeServer(() => ({ status: 200, body: { data: { data: pages.shift() ?? [] } } }));
    expect(await pullResource(4, 'sales/invoices', '2024-04-01')).toBe(1000);
    expect(seen.map((r) => query(r).date_from)).toEqual(['2024-04-01', '2024-04-01', '2024-04-01']);
    expect(query(seen[0]!)).toMatchObject({
      per_page: 500,
      show_deleted: 1,
      updated_since: '1970-01-01 00:00:00',
      updated_since_id: 0,
    });
    expect(query(seen[1]!).updated_since_id).toBe(500);
    expect(cursors['sales/invoices']).toMatchObject({ lastId: 1000, seededFyFloor: '2024-04-01' });

    // A later pull resumes from the cursor, never with date_from, and leaves the floor alone.
    const later = installFakeServer(() => ({ status: 200, body: { data: { data: records(1001, 3) } } }));
    bridge.on('store_meta_set', (a) => {
      expect(a.seededFyFloor).toBeUndefined();
      cursors['sales/invoices'] = { ...cursors['sales/invoices'], lastId: a.lastId };
      return null;
    });
    expect(await pullResource(4, 'sales/invoices', '2025-04-01')).toBe(3);
    expect(later).toHaveLength(1);
    expect(query(later[0]!)).not.toHaveProperty('date_from');
    expect(query(later[0]!).updated_since_id).toBe(1000);
  });

  it('a failed page keeps the cursor of the last page written', async () => {
    let n = 0;
    installFakeServer(() =>
      ++n === 1 ? { status: 200, body: { data: { data: records(1, 500) } } } : { status: 500 },
    );
    await expect(pullResource(4, 'master/items', '2024-04-01')).rejects.toBeTruthy();
    expect(cursors['master/items']).toMatchObject({ lastId: 500 });
  });
});

describe('pullDeletions', () => {
  const feed = [
    { id: 11, resource: 'sales/invoices', resource_id: 5, deleted_at: 'a' },
    { id: 12, resource: 'sales/pos-invoices', resource_id: 6, deleted_at: 'b' },
    { id: 13, resource: 'sales/invoices', resource_id: 7, deleted_at: 'c' },
  ];

  it('applies hard deletions per resource and moves the cursor past the page', async () => {
    installFakeServer(() => ({ status: 200, body: { data: feed } }));
    expect(await pullDeletions(4)).toBe(3);
    const applied = bridge.calls.filter((c) => c.command === 'store_apply_deletions').map((c) => c.args);
    expect(applied[0]).toEqual({
      tenantId: 4,
      resource: 'sales/invoices',
      deletions: [
        { id: 5, hard: true },
        { id: 7, hard: true },
      ],
    });
    expect(cursors.__deletions__).toMatchObject({ lastUpdatedAt: 'c', lastId: 13 });
  });

  it('a group the store refuses ends the pull with the cursor kept, so the next run applies it', async () => {
    cursors.__deletions__ = { lastUpdatedAt: 'x', lastId: 10 };
    installFakeServer(() => ({ status: 200, body: { data: feed } }));
    bridge.on('store_apply_deletions', (a) => {
      if (a.resource === 'sales/pos-invoices') throw 'Local store is locked.';
      return null;
    });
    await expect(pullDeletions(4)).rejects.toBe('Local store is locked.');
    expect(cursors.__deletions__).toEqual({ lastUpdatedAt: 'x', lastId: 10 });
  });
});

describe('runOnce', () => {
  it('one failing resource ends in error, the others still pull, and the run is stamped', async () => {
    const seen = installFakeServer((r) =>
      r.url.includes('purchase/invoices')
        ? { status: 502 }
        : { status: 200, body: { data: r.url.includes('deletions') ? [] : { data: records(1, 2) } } },
    );
    await Promise.all([SyncEngine.runOnce(4), SyncEngine.runOnce(4)]);
    expect(Object.fromEntries(Object.entries(SyncEngine.progress).map(([k, v]) => [k, v.status]))).toEqual({
      'sales/invoices': 'done',
      'purchase/invoices': 'error',
      'master/parties': 'done',
      'master/items': 'done',
    });
    // The second call found the run in progress and did nothing.
    expect(seen.filter((r) => r.url.includes('sales/invoices'))).toHaveLength(1);
    expect(SyncEngine.totalPulled).toBe(6);
    expect(SyncEngine.lastSyncedAt).not.toBeNull();
    expect(SyncEngine.syncing).toBe(false);
  });
});

describe('a run and the session', () => {
  it('stops at the end of the session: nothing more is written, and stop waits for the run', async () => {
    storeUser({ id: 1, tenant_id: 4 });
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    const seen = installFakeServer(async () => {
      await held;
      return { status: 200, body: { data: { data: records(1, 2) } } };
    });

    const run = SyncEngine.runOnce(4);
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    clearCredentials(); // sign-out while the first page is on its way
    const stopped = SyncEngine.stop();
    release();
    await stopped;
    await run;

    expect(SyncEngine.syncing).toBe(false);
    expect(seen).toHaveLength(1);
    const writes = bridge.calls.filter((c) => ['store_bulk_upsert', 'store_meta_set'].includes(c.command));
    expect(writes).toEqual([]);
  });
});

describe('financialYearFloor', () => {
  it.each([
    [new Date(2025, 11, 14), '2024-04-01'],
    [new Date(2025, 2, 31), '2023-04-01'],
    [new Date(2025, 3, 1), '2024-04-01'],
  ])('%s → %s', (today, floor) => {
    expect(financialYearFloor(today)).toBe(floor);
  });
});
