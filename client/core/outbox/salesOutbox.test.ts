import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { http } from '@/core/api/client';
import { useConnectionStore } from '@/core/api/connection';
import { installFakeServer, type FakeAnswer } from '@/core/api/fakeServer';
import { markStoreActive, markStoreInactive } from '@/core/offline/activeStore';
import { fakeOutbox, installFakeBridge, type FakeBridge } from '@/core/offline/fakeBridge';
import { classifyFailure, offlineReference, SalesOutbox } from './salesOutbox';

vi.mock('@/shared/notify', () => ({ toast: {} }));

const adapter = http.defaults.adapter;
let bridge: FakeBridge;
let outbox: ReturnType<typeof fakeOutbox>;

const sale = (n: number) => (reference: string) => ({
  invoice: { n },
  slip: { reference, partyName: 'Walk-in', grandTotal: n * 100 },
});

/** A server answering each POST in turn; records the body and key of every attempt. */
function server(...answers: FakeAnswer[]) {
  const seen = installFakeServer(
    () => answers.shift() ?? { status: 201, body: { data: { invoice_id: 'POS/X' } } },
  );
  return () => seen.map((r) => [(r.body as { n: number }).n, r.headers['Idempotency-Key']]);
}

async function queue(count: number) {
  for (let n = 1; n <= count; n++) await SalesOutbox.enqueue(sale(n));
}

beforeEach(async () => {
  setActivePinia(createPinia());
  outbox = fakeOutbox();
  bridge = installFakeBridge(outbox.handlers);
  markStoreActive(2);
  await SalesOutbox.setPaused(true);
});
afterEach(() => {
  markStoreInactive();
  bridge.remove();
  http.defaults.adapter = adapter;
  localStorage.clear();
});

describe('drain classification', () => {
  it.each([
    [400, 'failed'],
    [422, 'failed'],
    [499, 'failed'],
    [409, 'stop'],
    [500, 'stop'],
    [502, 'stop'],
    [0, 'stop'],
    [399, 'stop'],
  ])('status %i → %s', (status, result) => {
    expect(classifyFailure(status)).toBe(result);
  });

  it('makes the reference from the local id', () => {
    expect(offlineReference('3f9a2c1e-0000-4000-8000-000000000000')).toBe('OFF-3F9A2C');
  });
});

describe('SalesOutbox', () => {
  it('queues with a fresh key per sale and a reference from the local id', async () => {
    const { localId, reference } = await SalesOutbox.enqueue(sale(1));
    expect(reference).toBe(offlineReference(localId));
    await SalesOutbox.enqueue(sale(2));
    const [a, b] = outbox.rows;
    expect(a!.idempotencyKey).not.toBe(b!.idempotencyKey);
    expect(a!.idempotencyKey).not.toBe(a!.localId);
    expect((a!.payload as { slip: { reference: string } }).slip.reference).toBe(reference);
    expect(SalesOutbox.counts).toEqual({ pending: 2, failed: 0 });
  });

  it('a 422 fails that sale with the server message and the drain goes on', async () => {
    await queue(3);
    const sent = server(
      { status: 201, body: { data: { invoice_id: 'POS/1' } } },
      { status: 422, body: { message: 'Walk-in sales must be paid in full.' } },
      { status: 201, body: { data: { id: 9 } } },
    );
    await SalesOutbox.drain();
    expect(outbox.rows.map((r) => [r.status, r.error, r.serverInvoiceId])).toEqual([
      ['synced', null, 'POS/1'],
      ['failed', 'Walk-in sales must be paid in full.', null],
      ['synced', null, null],
    ]);
    expect(sent().map(([n, key], i) => key === outbox.rows[i]!.idempotencyKey && n)).toEqual([1, 2, 3]);
    expect(SalesOutbox.counts).toEqual({ pending: 0, failed: 1 });
  });

  it.each([
    ['a network failure', { status: 0, network: 'error' } as FakeAnswer],
    ['a conflict', { status: 409, body: { message: 'still being processed' } }],
    ['a server error', { status: 500 }],
  ])('%s stops the drain and leaves the rest pending without an error', async (_name, answer) => {
    await queue(3);
    const sent = server({ status: 201, body: { data: { invoice_id: 'POS/1' } } }, answer);
    await SalesOutbox.drain();
    expect(outbox.rows.map((r) => [r.status, r.error])).toEqual([
      ['synced', null],
      ['pending', null],
      ['pending', null],
    ]);
    expect(sent()).toHaveLength(2);
  });

  it('a resend after a lost answer or a failed marking reuses the key', async () => {
    await queue(1);
    const sent = server({ status: 0, network: 'error' });
    await SalesOutbox.drain();
    bridge.on('sale_mark_synced', () => {
      throw 'Local store is locked.';
    });
    await SalesOutbox.drain();
    expect(outbox.rows[0]!.status).toBe('pending');
    bridge.on('sale_mark_synced', outbox.handlers.sale_mark_synced);
    await SalesOutbox.drain();
    expect(outbox.rows[0]!.status).toBe('synced');
    const keys = sent().map(([, key]) => key);
    expect(keys).toEqual([
      outbox.rows[0]!.idempotencyKey,
      outbox.rows[0]!.idempotencyKey,
      outbox.rows[0]!.idempotencyKey,
    ]);
  });

  it('two drains at once send each sale once', async () => {
    await queue(3);
    const sent = server();
    await Promise.all([SalesOutbox.drain(), SalesOutbox.drain()]);
    expect(sent().map(([n]) => n)).toEqual([1, 2, 3]);
  });

  it('switching "Invoice later" off drains; while on, a reconnect does not', async () => {
    await SalesOutbox.start();
    await queue(4);
    const sent = server();
    const connection = useConnectionStore();
    connection.setState('outage');
    await nextTick();
    connection.markUp();
    await nextTick();
    await vi.waitFor(() => expect(SalesOutbox.draining).toBe(false));
    expect(sent()).toHaveLength(0);
    expect(localStorage.getItem('pos_sync_paused')).toBe('1');

    await SalesOutbox.setPaused(false);
    expect(localStorage.getItem('pos_sync_paused')).toBe('0');
    expect(sent()).toHaveLength(4);
    expect(SalesOutbox.counts).toEqual({ pending: 0, failed: 0 });
  });

  it('without an active store: writes refuse, reads are empty, drains do nothing', async () => {
    markStoreInactive();
    await expect(SalesOutbox.enqueue(sale(1))).rejects.toThrow('Local store is not active');
    await expect(SalesOutbox.updateSale('x', sale(1)('r'))).rejects.toThrow('Local store is not active');
    await expect(SalesOutbox.deleteSale('x')).rejects.toThrow('Local store is not active');
    expect(await SalesOutbox.list()).toEqual([]);
    const row = {
      localId: 'x',
      idempotencyKey: 'k',
      payload: null,
      status: 'pending',
      error: null,
      serverInvoiceId: null,
      createdAt: '',
    } as const;
    expect(await SalesOutbox.retry(row)).toBe('stop');
    await SalesOutbox.drain();
    expect(bridge.calls).toEqual([]);
  });
});
