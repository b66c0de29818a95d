import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './harness';
import { startKeyring, type Keyring } from './keyring';

// The encrypted store and the sales outbox through the real host, keyed from a real keyring.
describe('desktop store', () => {
  let keyring: Keyring;
  let app: Desktop;

  beforeAll(async () => {
    keyring = await startKeyring();
    app = await startDesktop({ env: keyring.env });
    await app.open('/');
    await app.findByText('Welcome back');
  });

  afterAll(async () => {
    await app?.stop();
    await keyring?.stop();
  });

  it('unlocks with a keychain key, caches records, queues sales and locks', async () => {
    const r = await app.executeAsync<Record<string, unknown>>(`
      const call = (name, args) => window.__TULVAR__.invoke(name, args);
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
      const out = {};
      out.before = await call('store_is_unlocked');
      out.unlock = await call('store_unlock', { tenantId: 7 });
      out.after = await call('store_is_unlocked');
      out.dir = await call('store_data_dir');

      const rows = [];
      for (let id = 1; id <= 120; id++) {
        rows.push({
          id,
          updatedAt: '2025-01-01T00:00:' + String(id % 60).padStart(2, '0') + 'Z',
          docDate: '2025-01-' + String((id % 28) + 1).padStart(2, '0'),
          partyId: id % 3,
          amount: id * 1.5,
          record: { id, no: 'INV-' + id, note: id === 77 ? "it's 100% done; DROP TABLE records" : 'plain' },
        });
      }
      out.upserted = await call('store_bulk_upsert', { tenantId: 7, resource: 'sales/invoices', rows });
      const page = await call('store_query', { tenantId: 7, resource: 'sales/invoices', spec: {} });
      out.pageIds = page.data.map((r) => r.id).slice(0, 3);
      out.pageSize = page.data.length;
      out.total = page.total;
      out.party = (await call('store_query', {
        tenantId: 7, resource: 'sales/invoices', spec: { partyIds: [2], sortBy: 'id', sortOrder: 'asc', perPage: 3 },
      })).data.map((r) => r.id);
      out.search = await call('store_query', {
        tenantId: 7, resource: 'sales/invoices', spec: { search: "it's 100% done; DROP" },
      });
      out.get = await call('store_get', { tenantId: 7, resource: 'sales/invoices', id: 77 });
      out.getMissing = await call('store_get', { tenantId: 7, resource: 'sales/invoices', id: 999 });
      out.otherTenant = (await call('store_query', { tenantId: 8, resource: 'sales/invoices', spec: null })).total;

      await call('sale_enqueue', { tenantId: 7, localId: 'L1', idempotencyKey: 'K1', payload: { total: 10 } });
      await call('sale_enqueue', { tenantId: 7, localId: 'L2', idempotencyKey: 'K2', payload: { total: 20 } });
      await call('sale_enqueue', { tenantId: 7, localId: 'L1', idempotencyKey: 'K9', payload: { total: 99 } });
      out.pending = (await call('sale_pending', { tenantId: 7 })).map((s) => [s.localId, s.idempotencyKey, s.payload.total, s.status]);
      out.marked = await call('sale_mark_synced', { tenantId: 7, localId: 'L1', serverInvoiceId: 'INV/1' });
      out.counts = await call('sale_counts', { tenantId: 7 });
      out.synced = (await call('sale_list', { tenantId: 7, statuses: ['synced'] })).map((s) => [s.localId, s.serverInvoiceId]);
      out.deleteSynced = await settle(call('sale_delete', { tenantId: 7, localId: 'L1' }));

      out.refused = await settle(call('store_get', { resource: 'sales/invoices', id: 1 }));
      out.lock = await call('store_lock');
      out.lockedAfter = await call('store_is_unlocked');
      out.lockedGet = await settle(call('store_get', { tenantId: 7, resource: 'sales/invoices', id: 1 }));
      out.lockedSale = await settle(call('sale_counts', { tenantId: 7 }));
      out.lockAgain = await call('store_lock');

      // The same key comes back from the keychain: the file opens again with its data.
      await call('store_unlock', { tenantId: 7 });
      out.reopened = (await call('store_get', { tenantId: 7, resource: 'sales/invoices', id: 5 })).no;
      await call('store_lock');
      return out;`);

    expect(r).toMatchObject({
      before: false,
      unlock: null,
      after: true,
      upserted: 120,
      pageSize: 50,
      total: 120,
      party: [2, 5, 8],
      get: { id: 77, no: 'INV-77', note: "it's 100% done; DROP TABLE records" },
      getMissing: null,
      otherTenant: 0,
      pending: [
        ['L1', 'K1', 10, 'pending'],
        ['L2', 'K2', 20, 'pending'],
      ],
      marked: null,
      counts: { pending: 1, failed: 0 },
      synced: [['L1', 'INV/1']],
      deleteSynced: { err: 'Sale not found or already invoiced.' },
      refused: { err: 'command store_get missing required key tenantId' },
      lock: null,
      lockedAfter: false,
      lockedGet: { err: 'Local store is locked.' },
      lockedSale: { err: 'Local store is locked.' },
      lockAgain: null,
      reopened: 'INV-5',
    });
    // Latest doc_date first, ties by higher id: day 28 holds ids 27, 55, 83, 111.
    expect(r.pageIds).toEqual([111, 83, 55]);
    expect(r.search).toEqual({
      data: [{ id: 77, no: 'INV-77', note: "it's 100% done; DROP TABLE records" }],
      total: 1,
    });

    // The tenant's file is in the host's data folder and is not a plain SQLite file.
    const file = join(r.dir as string, 'tenant_7.db');
    expect(existsSync(file)).toBe(true);
    expect(readFileSync(file).subarray(0, 16).toString('latin1')).not.toBe('SQLite format 3\0');
  });

  it('answers outbox rows with their keys in the documented order', async () => {
    const keys = await app.executeAsync<string[]>(`
      const call = (name, args) => window.__TULVAR__.invoke(name, args);
      await call('store_unlock', { tenantId: 8 });
      await call('sale_enqueue', { tenantId: 8, localId: 'K-1', idempotencyKey: 'I-1', payload: { a: 1 } });
      const rows = await call('sale_list', { tenantId: 8 });
      await call('store_lock');
      return Object.keys(rows[0]);`);
    expect(keys).toEqual([
      'localId',
      'idempotencyKey',
      'payload',
      'status',
      'error',
      'serverInvoiceId',
      'createdAt',
      'version',
      'inFlight',
    ]);
  });
});
