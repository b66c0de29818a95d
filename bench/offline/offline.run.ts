// First sync of a large tenant, drain of 1,000 queued sales and the store query behind an
// offline list, through the real host and the stand-in server on loopback.
//   TULVAR_DESKTOP_BINARY=… npx vitest run --config bench/offline/vitest.config.ts
import { loadavg } from 'node:os';
import { afterAll, beforeAll, it } from 'vitest';
import { startDesktop, type Desktop } from '../../tests/e2e/desktop/harness';
import { startKeyring, type Keyring } from '../../tests/e2e/desktop/keyring';
import { signIn, startStandIn, useTestHost, type StandIn } from '../../tests/e2e/desktop/offlineSupport';

const INVOICES = Number(process.env.BENCH_INVOICES ?? 50_000);
const SALES = Number(process.env.BENCH_SALES ?? 1_000);

let keyring: Keyring;
let server: StandIn;
let app: Desktop;

beforeAll(async () => {
  await useTestHost();
  keyring = await startKeyring();
  server = await startStandIn(['--seed-large', String(INVOICES)]);
  app = await startDesktop({ env: { ...keyring.env, TULVAR_API_BASE_URL: server.api } });
  await app.setScriptTimeout(1_500_000);
});

afterAll(async () => {
  await app?.stop();
  await server?.stop();
  await keyring?.stop();
});

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

it('offline layer figures', async () => {
  // Sign-in starts the first sync; time it from the engine's own start to its end.
  const t0 = Date.now();
  await signIn(app);
  await app.waitFor(
    `const T = window.__TULVAR_TEST__; return !T.SyncEngine.syncing && T.SyncEngine.lastSyncedAt !== null`,
    1_500_000,
  );
  const syncMs = Date.now() - t0;
  const hostPeakRssMiB = app.hostPeakRssMiB();
  const rows = await app.execute<number>(`return window.__TULVAR_TEST__.SyncEngine.totalPulled`);

  // Reads answer from the store while the server is away.
  await server.faults({ outage: 502 });
  await app.executeAsync(`await window.__TULVAR_TEST__.resource('master/items').list({}); return null;`);
  const query = await app.executeAsync<number[]>(`
    const call = (n, a) => window.__TULVAR__.invoke(n, a);
    const times = [];
    for (let i = 0; i < 31; i++) {
      const t = performance.now();
      await window.__TULVAR_TEST__.resource('sales/invoices').list({ page: 1 + (i % 5), per_page: 50 }).catch(() => null);
      times.push(performance.now() - t);
    }
    const direct = [];
    for (let i = 0; i < 31; i++) {
      const t = performance.now();
      await call('store_query', { tenantId: 1, resource: 'sales/invoices', spec: { page: 1 + (i % 5), perPage: 50 } });
      direct.push(performance.now() - t);
    }
    return [times, direct];`);

  await server.faults({ reset: true });
  await app.execute(`window.dispatchEvent(new Event('online'))`);
  await app.waitFor(
    `return !document.querySelector('[data-testid=sync-status-badge]').textContent.includes('Offline')`,
    30_000,
  );
  // Where a first-sync page's time goes, in the page: the server's page through the client's own
  // API (fetch and JSON parse), the call's JSON text, and the bridge call with the store's write.
  const pageParts = await app.executeAsync<Record<string, number[]>>(`
    const T = window.__TULVAR_TEST__;
    const tenantId = T.activeStoreTenant();
    const parts = { fetchMs: [], stringifyMs: [], upsertCallMs: [] };
    for (let i = 0; i < 9; i++) {
      let t = performance.now();
      const page = await T.resource('sales/invoices').list({ per_page: 500, page: 2 + i });
      parts.fetchMs.push(performance.now() - t);
      const rows = page.data.map((r) => ({ id: r.id, updatedAt: r.updated_at, docDate: r.invoice_date ?? null,
        partyId: r.customer_id ?? null, warehouseId: r.warehouse_id ?? null, status: r.status ?? null,
        amount: r.bill_amount ?? null, deletedAt: r.deleted_at ?? null, record: r }));
      t = performance.now();
      JSON.stringify({ tenantId, resource: 'sales/invoices', rows });
      parts.stringifyMs.push(performance.now() - t);
      t = performance.now();
      await window.__TULVAR__.invoke('store_bulk_upsert', { tenantId, resource: 'sales/invoices', rows });
      parts.upsertCallMs.push(performance.now() - t);
    }
    return parts;`);
  const base = (await server.get('master/items?per_page=1&is_available_on_pos=1')).data.data[0];
  const customer = (await server.get('master/parties?per_page=1&is_customer=1')).data.data[0];
  const drainMs = await app.executeAsync<number>(
    `
    const [count, itemId, customerId] = arguments;
    const T = window.__TULVAR_TEST__;
    await T.SalesOutbox.setPaused(true);
    const invoice = { customer_id: customerId, warehouse_id: 1, invoice_date: new Date().toISOString().slice(0, 10), payment_methods: [], items: [{ item_id: itemId, quantity: 1, unit_price: 10 }] };
    for (let n = 0; n < count; n++) await T.SalesOutbox.enqueue((reference) => ({ invoice, slip: { reference } }));
    const t = performance.now();
    await T.SalesOutbox.setPaused(false);
    return performance.now() - t;`,
    SALES,
    base.id,
    customer.id,
  );
  const counts = await app.execute<{ pending: number; failed: number }>(
    `return window.__TULVAR_TEST__.SalesOutbox.counts`,
  );

  const [list, direct] = query as unknown as [number[], number[]];
  console.log(
    JSON.stringify(
      {
        firstSync: {
          rows,
          seconds: syncMs / 1000,
          rowsPerSecond: Math.round(rows / (syncMs / 1000)),
          hostPeakRssMiB,
        },
        drain: {
          sales: SALES,
          seconds: drainMs / 1000,
          salesPerSecond: Math.round(SALES / (drainMs / 1000)),
          counts,
        },
        firstSyncPageOf500MedianMs: {
          fetchAndParse: median(pageParts.fetchMs!),
          callText: median(pageParts.stringifyMs!),
          upsertCall: median(pageParts.upsertCallMs!),
        },
        offlineListMedianMs: { throughResourceClient: median(list), storeQueryOnly: median(direct) },
        loadAverage: loadavg(),
      },
      null,
      2,
    ),
  );
});
