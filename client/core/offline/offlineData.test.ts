import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useConnectionStore } from '@/core/api/connection';
import { ApiError } from '@/core/api/errors';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { fallbackReader } from './fallbackReader';
import { offlineList } from './offlineData';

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
});
afterEach(() => {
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

  it('answers null for an unregistered resource or without a tenant', async () => {
    expect(await offlineList('pos/options', {})).toBeNull();
    localStorage.setItem('auth_user', JSON.stringify({ tenant_id: 'abc' }));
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
    await Promise.resolve();
    expect(bridge.calls.map((c) => c.command)).toEqual(['store_bulk_upsert']);
    expect(await fallbackReader.list('master/parties', {}, down)).toMatchObject({ total: 0 });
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
