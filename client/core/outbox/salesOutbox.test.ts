import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { http } from '@/core/api/client';
import { useConnectionStore } from '@/core/api/connection';
import { installFakeServer, type FakeAnswer } from '@/core/api/fakeServer';
import { markStoreActive, markStoreInactive } from '@/core/offline/activeStore';
import { fakeOutbox, installFakeBridge, type FakeBridge } from '@/core/offline/fakeBridge';
import {
  classifyFailure,
  createdInvoice,
  KEY_REUSED_ERROR,
  offlineReference,
  SalesOutbox,
  STOP_GRACE_MS,
} from './salesOutbox';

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
    () => answers.shift() ?? { status: 201, body: { data: { id: 1, invoice_id: 'POS/X' } } },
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
afterEach(async () => {
  vi.useRealTimers();
  markStoreInactive();
  await SalesOutbox.start(); // undoes a test's stop; without a store it sends nothing
  bridge.remove();
  http.defaults.adapter = adapter;
  localStorage.clear();
});

describe('drain classification', () => {
  it.each([
    [400, undefined, 'failed'],
    [404, undefined, 'failed'],
    [422, undefined, 'failed'],
    [409, 'idempotency_key_reused', 'failed'],
    [409, 'idempotency_in_progress', 'stop'],
    [409, undefined, 'stop'],
    [401, undefined, 'stop'],
    [403, undefined, 'stop'],
    [408, undefined, 'stop'],
    [429, undefined, 'stop'],
    [410, undefined, 'stop'],
    [500, undefined, 'stop'],
    [502, undefined, 'stop'],
    [0, undefined, 'stop'],
  ])('status %i (%s) → %s', (status, code, result) => {
    expect(classifyFailure(status, code)).toBe(result);
  });

  it.each([
    [{ data: { id: 5, invoice_id: 'POS/1' } }, { invoiceId: 'POS/1' }],
    [{ data: { id: 9 } }, { invoiceId: null }],
    [{ data: { id: 'a1', invoice_id: 12 } }, { invoiceId: '12' }],
    [{ data: { id: 9, invoice_id: '' } }, { invoiceId: null }],
    ['<!doctype html><title>Sign in to the network</title>', undefined],
    [{ data: {} }, undefined],
    [{ data: { id: null, invoice_id: 'POS/1' } }, undefined],
    [{ id: 5 }, undefined],
    [null, undefined],
  ])('a 2xx answer %j names the created sale as %j', (body, created) => {
    expect(createdInvoice(body)).toEqual(created);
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

  it('keeps the key of an online attempt whose answer was lost, and sends with it', async () => {
    await SalesOutbox.enqueue(sale(1), 'key-of-the-lost-answer');
    expect(outbox.rows[0]!.idempotencyKey).toBe('key-of-the-lost-answer');
    const sent = server();
    await SalesOutbox.drain();
    expect(sent()).toEqual([[1, 'key-of-the-lost-answer']]);
  });

  it('a 422 fails that sale with the server message and the drain goes on', async () => {
    await queue(3);
    const sent = server(
      { status: 201, body: { data: { id: 1, invoice_id: 'POS/1' } } },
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
    ['a key still in progress', { status: 409, body: { code: 'idempotency_in_progress' } }],
    ['a server error', { status: 500 }],
    ['a refused permission', { status: 403, body: { message: 'Forbidden' } }],
    ['throttling', { status: 429, body: { message: 'Too many requests' } }],
    ['a proxy page answered with 200', { status: 200, body: '<html><body>Log in</body></html>' }],
  ])('%s stops the drain and leaves the rest pending without an error', async (_name, answer) => {
    await queue(3);
    const sent = server({ status: 201, body: { data: { id: 1, invoice_id: 'POS/1' } } }, answer);
    await SalesOutbox.drain();
    expect(outbox.rows.map((r) => [r.status, r.error])).toEqual([
      ['synced', null],
      ['pending', null],
      ['pending', null],
    ]);
    expect(sent()).toHaveLength(2);
    expect(useConnectionStore().state).not.toBe('stale');
  });

  it('a key taken by another body fails that sale with a clear text, without a reload', async () => {
    await queue(2);
    server(
      { status: 409, body: { message: 'reused', code: 'idempotency_key_reused' } },
      { status: 201, body: { data: { id: 2, invoice_id: 'POS/2' } } },
    );
    await SalesOutbox.drain();
    expect(outbox.rows.map((r) => [r.status, r.error])).toEqual([
      ['failed', KEY_REUSED_ERROR],
      ['synced', null],
    ]);
    expect(useConnectionStore().state).toBe('up');
  });

  it('a sale sent without an answer stays locked and is resent unchanged with its key', async () => {
    await queue(1);
    const sent = server({ status: 0, network: 'error' });
    await SalesOutbox.drain();
    const [row] = outbox.rows;
    expect([row!.status, row!.inFlight]).toEqual(['pending', true]);
    const locked = /waits for its answer/;
    await expect(SalesOutbox.updateSale(row!.localId, sale(7)('OFF-X'))).rejects.toMatch(locked);
    await expect(SalesOutbox.deleteSale(row!.localId)).rejects.toMatch(locked);

    // A failed marking leaves it pending and locked too; the next drain asks again.
    bridge.on('sale_mark_synced', () => {
      throw 'Local store is locked.';
    });
    await SalesOutbox.drain();
    expect([row!.status, row!.inFlight]).toEqual(['pending', true]);
    bridge.on('sale_mark_synced', outbox.handlers.sale_mark_synced);
    await SalesOutbox.drain();
    expect([row!.status, row!.inFlight]).toEqual(['synced', false]);
    expect(sent()).toEqual([
      [1, row!.idempotencyKey],
      [1, row!.idempotencyKey],
      [1, row!.idempotencyKey],
    ]);
  });

  it('sends each sale as it is just before its send, and marks only what was sent', async () => {
    await queue(3);
    const [first, second, third] = outbox.rows.map((r) => r.localId);
    const refusals: unknown[] = [];
    const seen = installFakeServer(async (req) => {
      if ((req.body as { n: number }).n === 1) {
        // While the first sale is on its way: it cannot be touched, the others can.
        await SalesOutbox.deleteSale(first!).catch((e: unknown) => refusals.push(e));
        await SalesOutbox.updateSale(second!, sale(22)('OFF-2'));
        await SalesOutbox.deleteSale(third!);
      }
      return { status: 201, body: { data: { id: 1, invoice_id: `POS/${(req.body as { n: number }).n}` } } };
    });
    await SalesOutbox.drain();
    expect(refusals).toHaveLength(1);
    expect(seen.map((r) => (r.body as { n: number }).n)).toEqual([1, 22]);
    expect(outbox.rows.map((r) => [r.localId, r.status, r.serverInvoiceId])).toEqual([
      [first, 'synced', 'POS/1'],
      [second, 'synced', 'POS/22'],
    ]);
  });

  it('a failed sale retried without an answer is pending again for the next drain', async () => {
    await queue(1);
    server({ status: 422, body: { message: 'Stock is short' } }, { status: 0, network: 'error' });
    await SalesOutbox.drain();
    const [failed] = await SalesOutbox.list(['failed']);
    expect(await SalesOutbox.retry(failed!)).toBe('stop');
    const [row] = outbox.rows;
    expect([row!.status, row!.inFlight]).toEqual(['pending', true]);
    await SalesOutbox.drain();
    expect(row!.status).toBe('synced');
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

  it('stop lets the send in flight finish and be marked, then sends nothing more', async () => {
    await queue(3);
    let answer!: () => void;
    const seen = installFakeServer(async () => {
      await new Promise<void>((resolve) => (answer = resolve));
      return { status: 201, body: { data: { id: 1, invoice_id: 'POS/1' } } };
    });
    const draining = SalesOutbox.drain();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    let stopped = false;
    const stopping = SalesOutbox.stop().then(() => (stopped = true));
    await Promise.resolve();
    expect(stopped).toBe(false);
    answer();
    await stopping;
    await draining;
    expect(outbox.rows.map((r) => r.status)).toEqual(['synced', 'pending', 'pending']);
    expect(SalesOutbox.counts).toEqual({ pending: 0, failed: 0 });

    await SalesOutbox.drain();
    expect(await SalesOutbox.retry((await SalesOutbox.list())[0]!)).toBe('stop');
    expect(seen).toHaveLength(1);
  });

  it('stop cuts off a send that does not settle in time; the sale stays locked for a resend', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await queue(1);
    const seen = installFakeServer(() => new Promise<never>(() => {}));
    void SalesOutbox.drain();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    const stopping = SalesOutbox.stop();
    await vi.advanceTimersByTimeAsync(STOP_GRACE_MS);
    await stopping;
    expect([outbox.rows[0]!.status, outbox.rows[0]!.inFlight]).toEqual(['pending', true]);
    expect(SalesOutbox.draining).toBe(false);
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
      version: 1,
      inFlight: false,
    } as const;
    expect(await SalesOutbox.retry(row)).toBe('stop');
    await SalesOutbox.drain();
    expect(bridge.calls).toEqual([]);
  });
});
