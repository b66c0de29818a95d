import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useConnectionStore } from '@/core/api/connection';
import { ApiError } from '@/core/api/errors';
import { markStoreActive, markStoreInactive } from './activeStore';
import type { UpsertRow } from './desktopStore';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { fallbackReader } from './fallbackReader';
import { cacheRecords, offlineList, rowsToWrite } from './offlineData';
import type { ServerRecord } from './registry';

let bridge: FakeBridge;
let stored: { data: unknown[]; total: number };

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.setItem('auth_user', JSON.stringify({ id: 1, tenant_id: '3' }));
  stored = { data: [], total: 0 };
  bridge = installFakeBridge({
    store_query: () => stored,
    store_get: (a) => (a.id === 9 ? { id: 9, name: 'Stored' } : null),
    store_bulk_upsert: (a) => (a.rows as unknown[]).length,
  });
  markStoreActive(3);
});
afterEach(() => {
  markStoreInactive();
  bridge.remove();
  localStorage.clear();
});

describe('offlineList', () => {
  it.each([
    ['an empty store', {}, 0, 0, { total: 0, per_page: 50, current_page: 1, last_page: 1, from: 0, to: 0 }],
    [
      'page 3 of 50 with 120 rows',
      { page: '3', per_page: 50 },
      20,
      120,
      { current_page: 3, last_page: 3, from: 101, to: 120 },
    ],
    [
      'page 0 and an unreadable per_page',
      { page: 0, per_page: 'x' },
      50,
      51,
      { current_page: 1, per_page: 50, last_page: 2, from: 1, to: 50 },
    ],
  ])('%s', async (_name, params, rows, total, expected) => {
    stored = { data: Array.from({ length: rows }, (_, i) => ({ id: i })), total };
    const page = await offlineList('master/parties', params);
    expect(page).toMatchObject(expected);
    expect(page!.data).toHaveLength(rows);
  });

  it('queries the user tenant with the page and the parsed filters', async () => {
    await offlineList('master/items', { page: 2, per_page: 25, search: 'soap' });
    expect(bridge.calls[0]).toEqual({
      command: 'store_query',
      args: { tenantId: 3, resource: 'master/items', spec: { page: 2, perPage: 25, search: 'soap' } },
    });
  });

  it('answers null for an unregistered resource or without an open store', async () => {
    expect(await offlineList('pos/options', {})).toBeNull();
    markStoreInactive();
    expect(await offlineList('master/items', {})).toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});

describe('fallback reader', () => {
  const serverPage = {
    data: [{ id: 1 }],
    total: 1,
    per_page: 50,
    current_page: 1,
    last_page: 1,
    from: 1,
    to: 1,
  };
  const down = () => Promise.reject(new ApiError('Network Error'));

  it('lists from the store while the server is out of reach, without calling it', async () => {
    useConnectionStore().setState('outage');
    let called = false;
    const page = await fallbackReader.list('master/parties', {}, async () => {
      called = true;
      return serverPage;
    });
    expect(called).toBe(false);
    expect(page).toMatchObject({ data: [], total: 0 });
  });

  it('writes a server page through and falls back to the store when the call fails', async () => {
    expect(await fallbackReader.list('master/parties', {}, async () => serverPage)).toBe(serverPage);
    await vi.waitFor(() =>
      expect(bridge.calls.map((c) => c.command)).toEqual(['store_query', 'store_bulk_upsert']),
    );
    expect(await fallbackReader.list('master/parties', {}, down)).toMatchObject({ total: 0 });
  });

  // The device stands in only for a server that cannot be asked; a refusal is the answer.
  it.each<[string, unknown, boolean]>([
    ['no answer', new ApiError('Network Error'), true],
    ['500', new ApiError('Server Error', { status: 500 }), true],
    ['503', new ApiError('Down', { status: 503 }), true],
    ['403', new ApiError('This action is unauthorized.', { status: 403 }), false],
    ['404', new ApiError('Not found', { status: 404 }), false],
    ['a cancelled call', new ApiError('canceled', { cancelled: true }), false],
  ])('a server call failing with %s: answered from the store %s', async (_, failure, fromStore) => {
    const fails = () => Promise.reject(failure);
    const list = fallbackReader.list('master/parties', {}, fails);
    const detail = fallbackReader.get('master/items', 9, fails);
    if (fromStore) {
      await expect(list).resolves.toMatchObject({ total: 0 });
      await expect(detail).resolves.toEqual({ id: 9, name: 'Stored' });
    } else {
      await expect(list).rejects.toBe(failure);
      await expect(detail).rejects.toBe(failure);
      expect(bridge.calls).toEqual([]);
    }
  });

  it('a failing store command replaces the server failure', async () => {
    bridge.on('store_query', () => {
      throw 'Local store is locked.';
    });
    await expect(fallbackReader.list('master/items', {}, down)).rejects.toBe('Local store is locked.');
  });

  it('detail: stored record offline, server failure rethrown when nothing is stored', async () => {
    useConnectionStore().setState('outage');
    expect(await fallbackReader.get('master/items', 9, down)).toEqual({ id: 9, name: 'Stored' });
    // Not stored: falls through to the server, whose failure stands.
    await expect(fallbackReader.get('master/items', 10, down)).rejects.toThrow('Network Error');
  });

  it('unregistered resources go to the server only', async () => {
    useConnectionStore().setState('outage');
    await expect(fallbackReader.list('sales/orders', {}, down)).rejects.toThrow('Network Error');
    expect(bridge.calls).toEqual([]);
  });
});

describe('write-through of server answers', () => {
  const full = (id: number, at: string, extra: ServerRecord = {}) => ({
    id,
    updated_at: at,
    items: [{ item_id: 1, quantity: 2 }],
    ...extra,
  });
  const listCopy = (id: number, at: string) => ({ id, updated_at: at, bill_amount: 10 });
  const row = (record: ServerRecord) => ({ id: record.id as number, updatedAt: '', record }) as UpsertRow;

  const at1 = '2025-06-01 10:00:00';
  const at2 = '2025-06-02 10:00:00';
  it.each<[string, boolean, ServerRecord | undefined, ServerRecord]>([
    ['nothing stored', true, undefined, listCopy(1, at2)],
    ['a newer list copy over a list copy', true, listCopy(1, at1), listCopy(1, at2)],
    ['a newer full record over a full record', true, full(1, at1), full(1, at2)],
    ['the same version, full over a list copy', true, listCopy(1, at1), full(1, at1)],
    ['an older full record', false, full(1, at2), full(1, '2025-06-01 23:59:59')],
    ['an older list copy', false, listCopy(1, at2), listCopy(1, at1)],
    ['a list copy of the same version over a full record', false, full(1, at1), listCopy(1, at1)],
    ['a newer list copy over a full record', false, full(1, at1), listCopy(1, at2)],
    ['a copy without a time over a dated record', false, listCopy(1, at1), { id: 1 }],
    [
      'ISO and server forms of one time',
      true,
      listCopy(1, `${at1}.000000`),
      listCopy(1, '2025-06-01T10:00:00.000000Z'),
    ],
  ])('%s: written %s', (_, written, held, incoming) => {
    const stored = new Map(held ? [[1, held]] : []);
    expect(rowsToWrite([row(incoming)], stored).length).toBe(written ? 1 : 0);
  });

  it('asks the store for what it holds and writes only the rows the rule keeps', async () => {
    stored = { data: [full(1, '2025-06-05 10:00:00')], total: 1 };
    await cacheRecords('sales/invoices', [
      listCopy(1, '2025-06-05 10:00:00'),
      listCopy(2, '2025-06-05 10:00:00'),
    ]);

    expect(bridge.calls[0]).toMatchObject({
      command: 'store_query',
      args: { tenantId: 3, resource: 'sales/invoices', spec: { ids: [1, 2], includeDeleted: true } },
    });
    const upsert = bridge.calls.find((c) => c.command === 'store_bulk_upsert');
    expect((upsert!.args.rows as UpsertRow[]).map((r) => r.id)).toEqual([2]);
  });
});
