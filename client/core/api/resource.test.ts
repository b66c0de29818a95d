import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeServer, pathOf } from './fakeServer';
import { offlineReader, ResourceClient } from './resource';

const invoices = new ResourceClient('sales/invoices');

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  window.__TULVAR_CONFIG__ = { apiBaseUrl: 'http://api.test/api' };
});
afterEach(() => {
  offlineReader.current = null;
  delete window.__TULVAR_CONFIG__;
});

describe('ResourceClient', () => {
  it('maps the five calls onto the resource path and yields data of the answer', async () => {
    const seen = installFakeServer((req) => ({ status: 200, body: { data: { echo: pathOf(req) } } }));

    expect(await invoices.list({ page: 2 })).toEqual({ echo: '/sales/invoices?page=2' });
    expect(await invoices.get(7)).toEqual({ echo: '/sales/invoices/7' });
    await invoices.create({ a: 1 }, { idempotencyKey: 'k1' });
    await invoices.update(7, { a: 2 });
    await invoices.delete(7, 'duplicate entry');
    await invoices.delete(8);

    expect(seen.map((r) => `${r.method} ${pathOf(r)}`)).toEqual([
      'GET /sales/invoices?page=2',
      'GET /sales/invoices/7',
      'POST /sales/invoices',
      'PUT /sales/invoices/7',
      'DELETE /sales/invoices/7',
      'DELETE /sales/invoices/8',
    ]);
    expect(seen[2].headers['Idempotency-Key']).toBe('k1');
    expect(seen[3].headers).not.toHaveProperty('Idempotency-Key');
    expect(seen[4].body).toEqual({ remarks: 'duplicate entry' });
    expect(seen[5].body).toBeUndefined();
  });

  it('lets an installed offline reader answer lists and details, handing it the server call', async () => {
    const seen = installFakeServer(() => ({ status: 200, body: { data: { from: 'server' } } }));
    offlineReader.current = {
      list: async (resource, params, fromServer) =>
        params.offline ? ({ data: [{ resource }] } as never) : fromServer(),
      get: async (resource, id) => ({ resource, id }) as never,
    };

    expect(await invoices.list({ offline: 1 })).toEqual({ data: [{ resource: 'sales/invoices' }] });
    expect(await invoices.get(3)).toEqual({ resource: 'sales/invoices', id: 3 });
    expect(seen).toHaveLength(0);
    expect(await invoices.list()).toEqual({ from: 'server' });
  });
});
