import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Desktop } from './harness';
import type { Keyring } from './keyring';
import {
  hostPid,
  posInvoiceNumbers,
  saleBody,
  signIn,
  type StandIn,
  startSignedInDesktop,
  stopSignedInDesktop,
  waitForStore,
} from './offlineSupport';

interface Row {
  localId: string;
  idempotencyKey: string;
  status: string;
  error: string | null;
  serverInvoiceId: string | null;
  inFlight: boolean;
}

// Queues `count` sales through the outbox; `invalid` lists the 1-based sales the server refuses.
const QUEUE = `
  const [count, invalid, base] = arguments;
  const T = window.__TULVAR_TEST__;
  for (let n = 1; n <= count; n++) {
    const invoice = invalid.includes(n) ? { ...base, items: [] } : { ...base, items: [{ ...base.items[0], quantity: n }] };
    await T.SalesOutbox.enqueue((reference) => ({ invoice, slip: { reference, partyName: 'Test', grandTotal: n } }));
  }
  return T.SalesOutbox.counts;`;

const LIST = `return await window.__TULVAR_TEST__.SalesOutbox.list(['pending', 'failed', 'synced']);`;
const DRAIN = `await window.__TULVAR_TEST__.SalesOutbox.drain(); return window.__TULVAR_TEST__.SalesOutbox.counts;`;
const PAUSE = `await window.__TULVAR_TEST__.SalesOutbox.setPaused(true); return null;`;
// Tries an edit and a removal of a queued sale; answers what each did.
const TOUCH = `
  const [localId, payload] = arguments;
  const S = window.__TULVAR_TEST__.SalesOutbox;
  const outcome = (p) => p.then(() => 'done', (e) => String(e));
  return [await outcome(S.updateSale(localId, payload)), await outcome(S.deleteSale(localId))];`;

describe('offline sales outbox', () => {
  let keyring: Keyring;
  let server: StandIn;
  let app: Desktop;

  beforeAll(async () => {
    ({ keyring, server, app } = await startSignedInDesktop());
  }, 600_000);

  afterAll(() => stopSignedInDesktop({ app, server, keyring }));

  it('sends sales queued while the server was away when it returns, in order and once each', async () => {
    const base = await saleBody(server);
    const before = new Set(await posInvoiceNumbers(server));
    await server.faults({ outage: 502 });
    await app.executeAsync(`await window.__TULVAR_TEST__.resource('master/items').list({}); return null;`);
    expect(await app.executeAsync(QUEUE, 3, [2], base)).toEqual({ pending: 3, failed: 0 });

    await server.faults({ reset: true });
    // The connection's retry probe sees the server again and the return drains the outbox.
    await app.waitFor(
      `const c = window.__TULVAR_TEST__.SalesOutbox.counts; return c.pending === 0 && c.failed === 1`,
      30_000,
    );
    const rows = await app.executeAsync<Row[]>(LIST);
    expect(rows.map((r) => r.status)).toEqual(['synced', 'failed', 'synced']);

    expect(rows[1]!.error).toMatch(/\S/);
    expect(rows[1]!.error).not.toBe('Sale could not be synced');

    const created = (await posInvoiceNumbers(server)).filter((n) => !before.has(n));
    expect(created.sort()).toEqual([rows[0]!.serverInvoiceId, rows[2]!.serverInvoiceId].sort());
    // Capture order: the first sale got the lower number.
    expect(rows[0]!.serverInvoiceId! < rows[2]!.serverInvoiceId!).toBe(true);
  });

  it('with "Invoice later" on, a return of the connection sends nothing until it is switched off', async () => {
    const base = await saleBody(server);
    await app.open('/settings/general');
    await waitForStore(app);
    await app.waitFor(`return !!document.querySelector('[data-testid=invoice-later-switch]')`, 20_000);
    await app.execute(`document.querySelector('[data-testid=invoice-later-switch]').click()`);
    await app.waitFor(`return localStorage.getItem('pos_sync_paused') === '1'`);
    await app.findByText('Invoice later on');

    await server.faults({ outage: 502 });
    await app.executeAsync(`await window.__TULVAR_TEST__.resource('master/items').list({}); return null;`);
    await app.executeAsync(QUEUE, 2, [], base);
    await server.faults({ reset: true });
    await app.waitFor(
      `return document.querySelector('[data-testid=sync-status-badge]').textContent.includes('Synced')`,
      30_000,
    );
    await sleep(1000);
    expect(await app.execute(`return window.__TULVAR_TEST__.SalesOutbox.counts`)).toEqual({
      pending: 2,
      failed: 1,
    });

    await app.execute(`document.querySelector('[data-testid=invoice-later-switch]').click()`);
    await app.findByText('Invoice now');
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 30_000);
  });

  it('a sale booked without its answer reaching the device stays as sent until its resend brings the booking back', async () => {
    const base = await saleBody(server);
    const before = new Set(await posInvoiceNumbers(server));
    await app.executeAsync(PAUSE);
    const known = new Set((await app.executeAsync<Row[]>(LIST)).map((r) => r.localId));
    await app.executeAsync(QUEUE, 1, [], base);
    const queued = (await app.executeAsync<Row[]>(LIST)).find((r) => !known.has(r.localId))!;
    // A reload of the page would drop this mark.
    await app.execute(`window.__sameLoad = true`);

    await server.faults({ drop_answer: { path: 'sales/pos-invoices', count: 1 } });
    await app.executeAsync(DRAIN);
    const booked = (await posInvoiceNumbers(server)).filter((n) => !before.has(n));
    expect(booked).toHaveLength(1);
    let row = (await app.executeAsync<Row[]>(LIST)).find((r) => r.localId === queued.localId)!;
    expect([row.status, row.inFlight]).toEqual(['pending', true]);

    const edited = {
      invoice: { ...base, items: [{ ...base.items[0], quantity: 7 }] },
      slip: { reference: 'x' },
    };
    const locked =
      'Sale was sent to the server and waits for its answer; it cannot be changed or removed until then.';
    expect(await app.executeAsync(TOUCH, queued.localId, edited)).toEqual([locked, locked]);

    await app.executeAsync(DRAIN);
    row = (await app.executeAsync<Row[]>(LIST)).find((r) => r.localId === queued.localId)!;
    expect([row.status, row.serverInvoiceId, row.inFlight]).toEqual(['synced', booked[0], false]);
    expect((await posInvoiceNumbers(server)).filter((n) => !before.has(n))).toEqual(booked);
    await sleep(1000);
    expect(await app.execute(`return window.__sameLoad === true`)).toBe(true);
    expect(await app.execute(`return window.__TULVAR_TEST__.connection().state`)).not.toBe('stale');
  });

  it('a 401 during a drain leaves the sales pending for the next one', async () => {
    const base = await saleBody(server);
    const before = new Set(await posInvoiceNumbers(server));
    await app.executeAsync(PAUSE);
    const { failed } = await app.execute<{ failed: number }>(
      `return window.__TULVAR_TEST__.SalesOutbox.counts`,
    );
    await app.executeAsync(QUEUE, 3, [], base);
    // The first answer and the one to its replay after the token refresh.
    await server.faults({ fail: { path: 'sales/pos-invoices', count: 2, status: 401 } });
    expect(await app.executeAsync(DRAIN)).toEqual({ pending: 3, failed });
    expect((await posInvoiceNumbers(server)).filter((n) => !before.has(n))).toEqual([]);

    expect(await app.executeAsync(DRAIN)).toEqual({ pending: 0, failed });
    expect((await posInvoiceNumbers(server)).filter((n) => !before.has(n))).toHaveLength(3);
  });

  it('creates exactly one invoice per sale through host kills, sign-outs, a preview window, dropped connections and 502s', async () => {
    const SALES = 200;
    const base = await saleBody(server);
    const before = new Set(await posInvoiceNumbers(server));
    await app.executeAsync(`await window.__TULVAR_TEST__.SalesOutbox.setPaused(true); return null;`);
    await app.executeAsync(QUEUE, SALES, [], base);
    const queued = (await app.executeAsync<Row[]>(LIST)).filter((r) => r.status === 'pending');
    expect(queued).toHaveLength(SALES);
    // Let the web view write its local storage before the first kill.
    await app.execute(`window.__TULVAR_TEST__.SalesOutbox.setPaused(false); return null;`);

    // Each round a preview window is open beside the counter (a second client of the same session),
    // and the drain is cut by a kill of the host or by a sign-out and a new sign-in.
    for (let round = 0; round < 6; round++) {
      await app.executeAsync(
        `await window.__TULVAR__.invoke('open_preview_window', { path: '/print/bulk-preview' }); return null;`,
      );
      await server.faults({
        drop_next: 1 + Math.floor(Math.random() * 3),
        fail: { path: 'sales/pos-invoices', count: 1 + Math.floor(Math.random() * 2), status: 502 },
      });
      await sleep(500 + Math.random() * 2500);
      if (round % 2 === 1) {
        await app.executeAsync(`await window.__TULVAR_TEST__.session().logout(); return null;`);
        await signIn(app);
      } else {
        const pid = hostPid(app);
        expect(pid).not.toBeNull();
        process.kill(pid!, 'SIGKILL');
        app = await app.restart();
        await app.setScriptTimeout(120_000);
        await app.open('/');
        await waitForStore(app);
      }
      await app.execute(`window.__TULVAR_TEST__.SalesOutbox.setPaused(false); return null;`);
    }

    await server.faults({ reset: true });
    // A page reload (after a 409 for a key still in flight) may cut a script short: retry it.
    const until = Date.now() + 180_000;
    for (;;) {
      try {
        const counts = await app.executeAsync<{ pending: number }>(`
          const T = window.__TULVAR_TEST__;
          if (!T || T.activeStoreTenant() !== 1) return { pending: -1 };
          await T.SalesOutbox.drain();
          return T.SalesOutbox.counts;`);
        if (counts.pending === 0) break;
      } catch {
        // the page was reloading
      }
      if (Date.now() > until) throw new Error('the outbox did not drain');
      await sleep(1000);
    }

    const rows = (await app.executeAsync<Row[]>(LIST)).filter((r) =>
      queued.some((q) => q.localId === r.localId),
    );
    expect(rows).toHaveLength(SALES);
    expect(rows.every((r) => r.status === 'synced')).toBe(true);
    // Each sale kept the key it was captured with.
    expect(rows.map((r) => r.idempotencyKey)).toEqual(queued.map((q) => q.idempotencyKey));
    const numbers = rows.map((r) => r.serverInvoiceId);
    expect(new Set(numbers).size).toBe(SALES);
    const created = (await posInvoiceNumbers(server)).filter((n) => !before.has(n));
    expect(created).toHaveLength(SALES);
    expect(new Set(created)).toEqual(new Set(numbers));
  });

  it('a sale in flight at sign-out is booked once, by its resend three days later', async () => {
    const base = await saleBody(server);
    const before = new Set(await posInvoiceNumbers(server));
    await app.executeAsync(PAUSE);
    const known = new Set((await app.executeAsync<Row[]>(LIST)).map((r) => r.localId));
    await app.executeAsync(QUEUE, 1, [], base);
    const queued = (await app.executeAsync<Row[]>(LIST)).find((r) => !known.has(r.localId))!;

    // The server books the sale at once and keeps its answer back longer than sign-out waits for a
    // running drain (5 s), then loses it.
    await server.faults({ drop_answer: { path: 'sales/pos-invoices', count: 1, after_ms: 8000 } });
    await app.execute(`void window.__TULVAR_TEST__.SalesOutbox.drain(); return null;`);
    const until = Date.now() + 10_000;
    let booked: string[] = [];
    while (booked.length === 0 && Date.now() < until) {
      await sleep(100);
      booked = (await posInvoiceNumbers(server)).filter((n) => !before.has(n));
    }
    expect(booked).toHaveLength(1);
    const out = await app.executeAsync<{ unlocked: boolean }>(`
      await window.__TULVAR_TEST__.session().logout();
      return { unlocked: await window.__TULVAR__.invoke('store_is_unlocked') };`);
    expect(out.unlocked).toBe(false);

    // Three days on, the server has forgotten the key's own record; the document still holds it.
    await server.faults({ clock_offset_seconds: 3 * 86400 });
    await signIn(app);
    await app.executeAsync(DRAIN);
    const row = (await app.executeAsync<Row[]>(LIST)).find((r) => r.localId === queued.localId)!;
    expect([row.status, row.serverInvoiceId, row.inFlight]).toEqual(['synced', booked[0], false]);
    expect((await posInvoiceNumbers(server)).filter((n) => !before.has(n))).toEqual(booked);
  });
});
