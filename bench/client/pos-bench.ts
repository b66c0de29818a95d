// The counter's figures in Chromium against the stand-in server, with a catalogue of 10,000 POS
// items and 5,000 customers beside a baseline of 20 of each (the options answer is made up here;
// stock, saving and everything else is the server's).
//   npx vite-node bench/client/pos-bench.ts
// Needs build/bin/tulvar-server and client/dist (scripts/build.sh).
import { loadavg } from 'node:os';
import type { Page } from 'playwright-core';
import { apiSignIn, launchBrowser, seedSession, startServer } from '../../tests/e2e/browser/harness';

const PASSWORD = 'Demo-pass-2024';
const RUNS = 30;
const SALES = Number(process.env.POS_BENCH_SALES ?? 500);
// Uninvoiced sales added for Day Close (the demo's own one is converted with them).
const CONVERSIONS = 200;
const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[Math.floor(xs.length / 2)];
const p95 = (xs: number[]) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const fmt = (xs: number[]) => `median ${median(xs).toFixed(1)} ms, p95 ${p95(xs).toFixed(1)} ms`;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

function catalogue(real: Json, items: number, customers: number): Json {
  return {
    ...real,
    // The first ones are the real POS items under new names, so sales of them book on the server.
    items: Array.from({ length: items }, (_, i) => ({
      ...real.items[i % real.items.length],
      id: i < real.items.length ? real.items[i].id : 1_000_000 + i,
      name: `Product ${i} ${['Rice', 'Soap', 'Tea', 'Oil', 'Salt'][i % 5]}`,
      sku: `B-${String(i).padStart(6, '0')}`,
      barcode: `77${String(i).padStart(11, '0')}`,
      current_stock: 1_000_000,
    })),
    customers: Array.from({ length: customers }, (_, i) => ({
      id: real.customers[i % real.customers.length].id,
      name: `Customer ${i} ${['Shree', 'Om', 'Sai'][i % 3]}`,
      phone: `9${String(700000000 + i).padStart(9, '0')}`,
    })),
  };
}

/** Runs `act` in the page and answers the milliseconds until two frames after `done()` holds. */
async function timed(page: Page, act: string, done: string): Promise<number> {
  return page.evaluate(
    ({ act, done }) =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        new Function(act)();
        const check = () => {
          if (new Function(`return (${done})`)()) {
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
          } else requestAnimationFrame(check);
        };
        check();
      }),
    { act, done },
  );
}

const SET_ITEM = (text: string) => `
  const el = document.querySelector('[data-testid="pos-entry"] input');
  el.focus(); el.value = ${JSON.stringify(text)}; el.dispatchEvent(new Event('input', { bubbles: true }));`;
const ENTER = `
  document.querySelector('[data-testid="pos-entry"] input')
    .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`;
const LINES = `document.querySelectorAll('[data-testid="pos-cart-line"]').length`;

async function run(label: string, items: number, customers: number): Promise<void> {
  const server = await startServer(['--demo-password', PASSWORD]);
  const browser = await launchBrowser();
  try {
    const session = await apiSignIn(server, 'owner@demo.test', PASSWORD);
    const real = await (
      await fetch(`${server.url}/api/sales/pos-invoices/options`, {
        headers: { Authorization: `Bearer ${session.token}`, 'X-Tenant-ID': String(session.user.tenant_id) },
      })
    ).json();
    const made = catalogue(real.data, items, customers);
    const body = JSON.stringify({ data: made });
    const context = await browser.newContext();
    await seedSession(context, session);
    await context.route('**/api/sales/pos-invoices/options', (r) =>
      r.fulfill({ status: 200, contentType: 'application/json', body }),
    );
    // Every item in stock, so no scan is refused for want of it.
    const stock = JSON.stringify({
      data: { warehouse_items: made.items.map((i: Json) => ({ item_id: i.id, current_stock: 1_000_000 })) },
    });
    await context.route('**/api/master/inventory/warehouse-items/**', (r) =>
      r.fulfill({ status: 200, contentType: 'application/json', body: stock }),
    );
    const page = await context.newPage();

    const open: number[] = [];
    for (let i = 0; i < 5; i++) {
      await page.goto(`${server.url}/pos`);
      await page.getByTestId('pos-card').first().waitFor({ timeout: 60_000 });
      open.push(await page.evaluate(() => performance.now()));
    }
    const keys: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const q = `Product ${i % 9}`;
      keys.push(
        await timed(page, SET_ITEM(q), `document.querySelectorAll('[data-testid="pos-card"]').length > 0`),
      );
    }
    const scans: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const before = await page.evaluate(LINES);
      const code = `77${String(i).padStart(11, '0')}`;
      scans.push(await timed(page, SET_ITEM(code) + ENTER, `${LINES} > ${before}`));
    }
    for (let i = RUNS; i < 100; i++) {
      await page.evaluate(SET_ITEM(`77${String(i).padStart(11, '0')}`) + ENTER);
    }
    await page.waitForFunction(`${LINES} >= ${Math.min(100, items)}`);
    const edits: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const act = `const el = document.querySelectorAll('[data-testid="pos-cart-line"] input')[0];
        el.value = '${(i % 5) + 2}'; el.dispatchEvent(new Event('change', { bubbles: true }));`;
      edits.push(await timed(page, act, 'true'));
    }
    const customerKeys: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const act = `const el = document.querySelector('[data-testid="pos-customer-input"]');
        el.focus(); el.value = 'Customer ${i % 9}'; el.dispatchEvent(new Event('input', { bubbles: true }));`;
      customerKeys.push(await timed(page, act, 'true'));
    }
    await page.evaluate(`document.querySelector('[data-testid="pos-customer-input"]').blur()`);
    const completes: number[] = [];
    for (let i = 0; i < 10; i++) {
      await page.evaluate(SET_ITEM(`77${String(i).padStart(11, '0')}`) + ENTER);
      await page.keyboard.press('Control+p');
      await page.getByTestId('pos-pay-fill-0').click();
      completes.push(
        await timed(
          page,
          `document.querySelector('[data-testid="pos-complete"]').click()`,
          `(() => { const e = document.querySelector('[data-testid="pos-success-ref"]'); return e && e.offsetParent && e.textContent.trim(); })()`,
        ),
      );
      await page.getByTestId('pos-new-sale').click();
      await page.getByTestId('pos-success-ref').waitFor({ state: 'hidden' });
    }
    // Memory over a run of sales: the JS heap after a forced collection, before and after.
    const cdp = await context.newCDPSession(page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return ((await cdp.send('Runtime.getHeapUsage')) as { usedSize: number }).usedSize;
    };
    const heapBefore = await heap();
    for (let i = 0; i < SALES; i++) {
      await page.evaluate(SET_ITEM(`77${String(i % 50).padStart(11, '0')}`) + ENTER);
      await page.keyboard.press('Control+p');
      await page.getByTestId('pos-pay-fill-0').click();
      await page.getByTestId('pos-complete').click();
      await page.getByTestId('pos-new-sale').click();
      await page.getByTestId('pos-success-ref').waitFor({ state: 'hidden' });
    }
    const growth = (await heap()) - heapBefore;

    // Day Close: every uninvoiced sale converted in one batch.
    const headers = {
      Authorization: `Bearer ${session.token}`,
      'X-Tenant-ID': String(session.user.tenant_id),
      'Content-Type': 'application/json',
    };
    const draft = {
      customer_id: real.data.customers[0].id,
      warehouse_id: real.data.warehouses[0].id,
      invoice_date: new Date().toISOString().slice(0, 10),
      draft: true,
      // On the customer's account, so the conversion needs no payment to match its bill.
      payment_methods: [],
      items: [{ item_id: real.data.items[0].id, quantity: 1, unit_price: 10 }],
    };
    for (let i = 0; i < CONVERSIONS; i++) {
      const r = await fetch(`${server.url}/api/sales/pos-invoices`, {
        method: 'POST',
        headers,
        body: JSON.stringify(draft),
      });
      if (r.status !== 201) throw new Error(`an uninvoiced sale was refused: ${await r.text()}`);
    }
    const waiting = (await (await fetch(`${server.url}/api/sales/pos-invoices/drafts`, { headers })).json())
      .data.length;
    await page.goto(`${server.url}/pos/day-close`);
    const convertAll = page.getByTestId('day-close-convert-all');
    await page.waitForFunction(
      `(document.querySelector('[data-testid="day-close-convert-all"]')?.textContent ?? '').includes('(${waiting})')`,
    );
    const t0 = Date.now();
    await convertAll.click();
    await page.waitForFunction(
      `(document.querySelector('[data-testid="day-close-convert-all"]')?.textContent ?? '').includes('(0)')`,
      undefined,
      { timeout: 120_000 },
    );
    const batch = Date.now() - t0;

    console.log(`${label} (${items} items, ${customers} customers):`);
    console.log(`  /pos to a usable grid (online):      ${fmt(open)}`);
    console.log(`  keystroke to narrowed grid:          ${fmt(keys)}`);
    console.log(`  scan to cart line and totals:        ${fmt(scans)}`);
    console.log(`  quantity edit in a 100-line cart:    ${fmt(edits)}`);
    console.log(`  customer keystroke:                  ${fmt(customerKeys)}`);
    console.log(`  Complete Sale to success (online):   ${fmt(completes)}`);
    console.log(`  JS heap growth over ${SALES} sales:       ${(growth / 1024 / 1024).toFixed(1)} MB`);
    console.log(`  ${waiting} conversions in one batch:      ${(batch / 1000).toFixed(2)} s`);
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
}

const load = () =>
  `load average ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}`;
console.log(load());
await run('baseline', 100, 20);
await run('large', 10_000, 5_000);
console.log(load());
