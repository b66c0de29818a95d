// The sales invoice editor's figures in Chromium against the stand-in server, with a catalogue of
// 500 real items (the demo's own and more made through the API in their likeness): a 200-line
// invoice keyed in from the entry row, beside a one-line invoice in the same run, both saved and
// opened again on their edit routes.
//   npx vite-node bench/client/invoice-bench.ts
// Needs build/bin/tulvar-server (or TULVAR_SERVER_BINARY) and client/dist (scripts/build.sh).
import { loadavg } from 'node:os';
import type { BrowserContext, Page } from 'playwright-core';
import {
  apiSignIn,
  launchBrowser,
  seedSession,
  startServer,
  type StandInServer,
} from '../../tests/e2e/browser/harness';

const PASSWORD = 'Demo-pass-2024';
const CATALOGUE = 500;
const LINES = 200;
const RUNS = 30;
const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[Math.floor(xs.length / 2)];
const p95 = (xs: number[]) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const fmt = (xs: number[]) => `median ${median(xs).toFixed(1)} ms, p95 ${p95(xs).toFixed(1)} ms`;

interface Item {
  id: number;
  name: string;
  sku: string;
  is_active?: boolean;
  inventory_type?: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  [field: string]: any;
}

/** A new item in the likeness of a demo one: its units, taxes and prices, stock in both warehouses. */
function likeness(model: Item, n: number): Record<string, unknown> {
  return {
    name: `${model.name} Bench ${n}`,
    sku: `BEN-${String(n).padStart(5, '0')}`,
    barcode: `21${String(n).padStart(11, '0')}`,
    hsn_code: model.hsn_code,
    gst_treatment: model.gst_treatment,
    inventory_type: 'inventory',
    mrp: model.mrp,
    purchase_price: model.purchase_price,
    tax_id: model.tax_id,
    base_unit_id: model.base_unit_id,
    units: (model.units ?? []).map((u: Item) => ({
      unit_id: u.unit_id,
      conversion_rate: u.conversion_rate,
      is_base: u.is_base,
      sort_order: u.sort_order,
    })),
    prices: (model.prices ?? []).map((p: Item) => ({
      price_category_id: p.price_category_id,
      sale_price: p.sale_price,
      tax_id: p.tax_id,
    })),
    warehouse_items: [
      { warehouse_id: 1, opening_qty: 100 },
      { warehouse_id: 2, opening_qty: 100 },
    ],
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

const ITEM_INPUT = `document.querySelector('[data-testid="entry-item"] input')`;
const TYPE_ITEM = (text: string) => `
  const el = ${ITEM_INPUT};
  el.focus(); el.value = ${JSON.stringify(text)}; el.dispatchEvent(new Event('input', { bubbles: true }));`;
const ROWS = `document.querySelectorAll('[data-testid="line-row"]').length`;
const NET = `document.querySelector('[data-testid="total-net"]').textContent`;
const LISTED = `document.querySelectorAll('[data-testid="creatable-list"] li').length > 0`;

/** Picks the item from the entry row's list by its SKU and gives the quantity; Enter in Rate adds it. */
async function pick(page: Page, item: Item): Promise<void> {
  await page.evaluate(TYPE_ITEM(item.sku));
  await page.waitForFunction(LISTED);
  await page.evaluate(`
    const hits = [...document.querySelectorAll('[data-testid="creatable-list"] li')];
    (hits.find((li) => li.textContent.includes(${JSON.stringify(item.sku)})) ?? hits[0]).click();
    const qty = document.querySelector('[data-testid="entry-qty"]');
    qty.value = '1'; qty.dispatchEvent(new Event('input', { bubbles: true }));`);
}
const ADD = `document.querySelector('[data-testid="entry-rate"]')
  .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));`;

/** Sets the quantity of the middle line, alternating 2 and 3 so the totals change every time. */
const SET_QTY = (i: number) => `
  const rows = document.querySelectorAll('[data-testid="line-qty"]');
  const el = rows[Math.floor(rows.length / 2)];
  el.value = '${i % 2 ? 3 : 2}'; el.dispatchEvent(new Event('input', { bubbles: true }));`;

interface Figures {
  adds: number[];
  keys: number[];
  search: number[];
  save: number;
  open: number[];
}

async function invoice(server: StandInServer, context: BrowserContext, items: Item[]): Promise<Figures> {
  const page = await context.newPage();
  await page.goto(`${server.url}/sales/invoices/create`);
  await page.getByTestId('invoice-editor').waitFor({ timeout: 60_000 });
  // A walk-in sale, chosen by keyboard as a person would.
  await page.locator('[data-testid="customer-picker"] input').focus();
  await page.keyboard.type('Walk', { delay: 40 });
  const highlighted = page.locator('[data-testid="creatable-list"] [aria-selected="true"]');
  for (let i = 0; i < 20 && !((await highlighted.textContent()) ?? '').includes('Walk-in'); i++)
    await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(`!${ITEM_INPUT}.disabled`);

  const adds: number[] = [];
  for (const item of items) {
    await pick(page, item);
    const before = await page.evaluate(ROWS);
    adds.push(await timed(page, ADD, `${ROWS} > ${before}`));
  }

  const keys: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const before = await page.evaluate(NET);
    keys.push(await timed(page, SET_QTY(i), `${NET} !== ${JSON.stringify(before)}`));
  }

  // Item search keystroke by keystroke: the first letters of catalogue names, one more each time.
  const search: number[] = [];
  for (let i = 0; search.length < RUNS; i++) {
    const name = items[(i * 37) % items.length].name;
    for (let n = 1; n <= Math.min(6, name.length) && search.length < RUNS; n++) {
      search.push(await timed(page, TYPE_ITEM(name.slice(0, n)), LISTED));
    }
  }
  await page.evaluate(TYPE_ITEM(''));
  await page.evaluate(`${ITEM_INPUT}.blur()`);

  const t0 = Date.now();
  await page.keyboard.press('Control+s');
  const number = ((await page.getByTestId('saved-number').textContent({ timeout: 60_000 })) ?? '').trim();
  const save = Date.now() - t0;
  const found = await page.evaluate(
    async ({ number }) => {
      const r = await fetch(
        `/api/sales/invoices?invoice_id_search=${encodeURIComponent(number)}&per_page=5`,
        {
          headers: {
            Authorization: `Bearer ${localStorage.getItem('auth_token')}`,
            'X-Tenant-ID': String(JSON.parse(localStorage.getItem('auth_user')!).tenant_id),
          },
        },
      );
      return ((await r.json()).data.data as { id: number; invoice_id: string }[]).find(
        (x) => x.invoice_id === number,
      )!.id;
    },
    { number },
  );

  // The saved invoice on its edit route, from navigation to every line shown and the entry row open.
  const open: number[] = [];
  for (let i = 0; i < 5; i++) {
    await page.goto(`${server.url}/sales/invoices/${found}/edit`);
    await page.waitForFunction(
      `${ROWS} === ${items.length} && document.querySelector('[data-testid="entry-item"] input') && !${ITEM_INPUT}.disabled`,
      undefined,
      { timeout: 60_000, polling: 'raf' },
    );
    open.push(
      await page.evaluate(
        () =>
          new Promise<number>((r) =>
            requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))),
          ),
      ),
    );
  }
  await page.close();
  return { adds, keys, search, save, open };
}

const load = () =>
  `load average ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}`;

const server = await startServer(['--demo-password', PASSWORD]);
const browser = await launchBrowser();
try {
  const session = await apiSignIn(server, 'owner@demo.test', PASSWORD);
  const headers = { Authorization: `Bearer ${session.token}`, 'X-Tenant-ID': String(session.user.tenant_id) };
  const get = async (path: string) =>
    (await (await fetch(`${server.url}/api/${path}`, { headers })).json()).data;
  const demo = (await get(`master/items?per_page=${CATALOGUE}`)) as { data: Item[] };
  const models = demo.data.filter((i) => i.inventory_type !== 'service' && i.units?.length);
  for (let n = demo.data.length; n < CATALOGUE; n++) {
    const r = await fetch(`${server.url}/api/master/items`, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify(likeness(models[n % models.length], n)),
    });
    if (r.status !== 201 && r.status !== 200) throw new Error(`an item was refused: ${await r.text()}`);
  }
  const catalogue = (await get(`master/items?per_page=${CATALOGUE}`)) as { total: number; data: Item[] };
  if (catalogue.total !== CATALOGUE) throw new Error(`the catalogue holds ${catalogue.total} items`);
  const stock = new Map<number, number>(
    (
      (await get('master/inventory/warehouse-items/warehouses/1')).warehouse_items as {
        item_id: number;
        current_stock: number;
      }[]
    ).map((r) => [r.item_id, Number(r.current_stock)]),
  );
  // Goods with enough stock for a quantity of 3, so the stock guard lets the invoice be saved.
  const goods = catalogue.data.filter(
    (i) => i.is_active !== false && i.inventory_type !== 'service' && (stock.get(i.id) ?? 0) >= 3,
  );
  if (goods.length < LINES + 1) throw new Error(`only ${goods.length} items are in stock`);
  const context = await browser.newContext();
  await seedSession(context, session);

  console.log(load());
  const one = await invoice(server, context, goods.slice(LINES, LINES + 1));
  const large = await invoice(server, context, goods.slice(0, LINES));
  console.log(load());
  console.log(`catalogue of ${catalogue.data.length} items; ${LINES}-line invoice beside a 1-line one:`);
  console.log(`  quantity keystroke to new totals:  ${fmt(large.keys)}  (1 line: ${fmt(one.keys)})`);
  console.log(`  item search keystroke to list:     ${fmt(large.search)}  (1 line: ${fmt(one.search)})`);
  console.log(`  Enter in Rate to the added line:   ${fmt(large.adds)} over lines 1 to ${LINES}`);
  console.log(`  Ctrl+S to the saved number:        ${large.save} ms  (1 line: ${one.save} ms)`);
  console.log(`  edit route open and usable:        ${fmt(large.open)}  (1 line: ${fmt(one.open)})`);
  await context.close();
} finally {
  await browser.close();
  await server.stop();
}
