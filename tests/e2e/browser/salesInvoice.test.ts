import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, startCounter, type Counter } from './counterSupport';

// The sales invoice editor against the stand-in: an invoice keyed in by keyboard whose booked
// figures equal the panel's, the stock guard, a draft numbered only when finalized, and a save
// whose answer is lost that still makes exactly one invoice.
let counter: Counter;
let page: Page;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const api = (method: string, path: string, body?: unknown): Promise<any> => counter.api(method, path, body);

interface ItemRow {
  id: number;
  name: string;
  sku: string;
  barcode: string;
  is_active: boolean;
  inventory_type?: string;
  units?: { unit_id: number; conversion_rate: number; is_base?: boolean }[];
}
let items: ItemRow[];
let stock: Map<number, number>;

async function warehouseStock(): Promise<Map<number, number>> {
  const { data } = await api('GET', 'master/inventory/warehouse-items/warehouses/1');
  return new Map(
    (data.warehouse_items as { item_id: number; current_stock: number }[]).map((r) => [
      r.item_id,
      r.current_stock,
    ]),
  );
}

async function invoiceCount(): Promise<number> {
  return Number((await api('GET', 'sales/invoices?per_page=1')).data.total);
}

const seq = (number: string) => Number(/(\d+)$/.exec(number)![1]);

async function highestNumber(): Promise<number> {
  const { data } = await api('GET', 'sales/invoices?per_page=200');
  return Math.max(
    0,
    ...(data.data as { invoice_id: string | null }[])
      .filter((r) => r.invoice_id?.startsWith('INV/'))
      .map((r) => seq(r.invoice_id!)),
  );
}

async function byNumber(number: string) {
  const { data } = await api(
    'GET',
    `sales/invoices?invoice_id_search=${encodeURIComponent(number)}&per_page=5`,
  );
  const row = (data.data as { id: number; invoice_id: string }[]).find((r) => r.invoice_id === number)!;
  return (await api('GET', `sales/invoices/${row.id}`)).data;
}

const money = async (testId: string) =>
  Number(((await page.getByTestId(testId).textContent()) ?? '').replace(/[^\d.-]/g, ''));

async function openNew(): Promise<void> {
  await page.goto(`${counter.server.url}/sales/invoices/create`);
  await page.getByTestId('invoice-editor').waitFor({ timeout: 30_000 });
}

/** Chooses in a searchable field by typing, moving down until the wanted entry is highlighted. */
async function choose(field: string, text: string, wanted: string): Promise<void> {
  await page.locator(`[data-testid="${field}"] input`).focus();
  await page.keyboard.type(text, { delay: 40 });
  const highlighted = page.locator('[data-testid="creatable-list"] [aria-selected="true"]');
  for (let i = 0; i < 20 && !((await highlighted.textContent()) ?? '').includes(wanted); i++)
    await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
}

async function walkIn(): Promise<void> {
  await choose('customer-picker', 'Walk', 'Walk-in');
}

/** A typed line: item by name, quantity, Enter through Rate. */
async function typeLine(item: ItemRow, qty: string): Promise<void> {
  await choose('entry-item', item.name, item.sku);
  await page.keyboard.type(qty);
  await page.getByTestId('entry-rate').focus();
  await page.keyboard.press('Enter');
}

const stocked = (min: number, multi: boolean) =>
  items.filter(
    (i) =>
      i.is_active !== false &&
      i.inventory_type !== 'service' &&
      (stock.get(i.id) ?? 0) >= min &&
      (i.units?.length ?? 0) > 1 === multi,
  );

beforeAll(async () => {
  counter = await startCounter();
  items = (await api('GET', 'master/items?per_page=500')).data.data;
  stock = await warehouseStock();
  page = await counter.pageAs(counter.owner);
});

afterAll(() => counter?.stop());

describe('sales invoice editor', () => {
  it('an out-of-state customer with a price category, keyed in and saved with Ctrl+S, books the panel figures under IGST', async () => {
    const business = (await api('GET', 'admin/settings/tax')).data.state_code;
    const { data: options } = await api('GET', 'sales/invoices/options');
    const customers = options.customers as { id: number; name: string; state_code: string | null }[];
    const parties = await Promise.all(customers.map((c) => api('GET', `master/parties/${c.id}`)));
    const buyer = customers.find(
      (c, i) =>
        c.state_code &&
        c.state_code !== business &&
        parties[i].data.price_category_id &&
        !(Number(parties[i].data.credit_limit) > 0) &&
        customers.filter((o) => o.name.includes(c.name)).length === 1,
    )!;
    const balanceBefore = Number((await api('GET', `master/parties/${buyer.id}`)).data.balance) || 0;
    const [scanned] = stocked(20, false);
    const typed = stocked(20, true)[0];
    const base = typed.units!.find((u) => u.is_base) ?? typed.units![0];
    const next = (await highestNumber()) + 1;

    await openNew();
    await choose('customer-picker', buyer.name, buyer.name);
    await page.getByTestId('price-category').waitFor();
    await page.locator('[data-testid="payment-picker"] input').focus();
    await page.keyboard.type('Credit', { delay: 40 });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect(page.locator('[data-testid="payment-picker"]').textContent()).resolves.toContain('Credit');

    // A scanned line: the whole barcode in a burst.
    await page.locator('[data-testid="entry-item"] input').focus();
    await page.keyboard.type(scanned.barcode, { delay: 0 });
    await page.keyboard.press('Enter');
    await poll(() => page.getByTestId('line-row').count()).toBe(1);

    // A typed line with its unit changed to the base unit before Rate.
    await choose('entry-item', typed.name, typed.sku);
    await page.keyboard.type('3');
    await page.getByTestId('entry-unit').selectOption(String(base.unit_id));
    await page.getByTestId('entry-rate').focus();
    await page.keyboard.press('Enter');
    await poll(() => page.getByTestId('line-row').count()).toBe(2);
    await expect(page.getByTestId('line-unit').nth(1).inputValue()).resolves.toBe(String(base.unit_id));

    await page.getByTestId('discount-value').focus();
    await page.keyboard.type('5');
    await poll(() => money('total-discount')).toBeGreaterThan(0);
    const panel = {
      subtotal: await money('total-subtotal'),
      discount: await money('total-discount'),
      tax: await money('total-tax'),
      net: await money('total-net'),
    };

    await page.keyboard.press('Control+s');
    const number = (await page.getByTestId('saved-number').textContent())!.trim();
    expect(seq(number)).toBe(next);
    const invoice = await byNumber(number);
    expect(invoice).toMatchObject({
      customer_id: buyer.id,
      sales_value: panel.subtotal,
      discount_amount: panel.discount,
      tax_amount: panel.tax,
      bill_amount: panel.net,
      igst_amount: panel.tax,
      cgst_amount: 0,
      sgst_amount: 0,
    });
    expect(invoice.items[1]).toMatchObject({ item_id: typed.id, unit_id: base.unit_id, quantity: 3 });

    const after = await warehouseStock();
    expect(after.get(scanned.id)).toBe(stock.get(scanned.id)! - 1);
    expect(after.get(typed.id)).toBe(stock.get(typed.id)! - 3 * (Number(base.conversion_rate) || 1));
    const balanceAfter = Number((await api('GET', `master/parties/${buyer.id}`)).data.balance);
    expect(balanceAfter).toBeCloseTo(balanceBefore + panel.net, 2);
    stock = after;
  });

  it('the stock guard blocks saving with its text', async () => {
    const before = await invoiceCount();
    const item = stocked(1, false)[1];
    const held = stock.get(item.id)!;
    await openNew();
    await walkIn();
    await typeLine(item, String(held + 5));
    const bar = page.getByTestId('guard-bar');
    await expect(bar.textContent()).resolves.toContain(
      `Insufficient stock: available ${held}, requested ${held + 5}. Enable "Allow negative stock" to oversell.`,
    );
    await expect(page.getByTestId('action-save').isDisabled()).resolves.toBe(true);
    await page.keyboard.press('Control+s');
    await page.getByText('Cannot Save').first().waitFor();
    expect(await invoiceCount()).toBe(before);
  });

  it('a draft takes no number until it is finalized', async () => {
    const item = stocked(5, false)[2];
    await openNew();
    await walkIn();
    await typeLine(item, '1');
    await poll(() => page.getByTestId('line-row').count()).toBe(1);
    await page.getByTestId('action-saveDraft').click();
    await page.getByText('Draft saved').first().waitFor();
    const drafts = (await api('GET', 'sales/invoices?status=draft&per_page=50')).data.data as {
      id: number;
      invoice_id: string | null;
      status: string;
    }[];
    const draft = drafts.find((d) => d.status === 'draft')!;
    expect(draft.invoice_id ?? null).toBeNull();
    const next = (await highestNumber()) + 1;

    await page.goto(`${counter.server.url}/sales/invoices/${draft.id}/edit`);
    await page.getByTestId('action-finalize').waitFor({ timeout: 30_000 });
    await page.getByTestId('action-finalize').click();
    await page.getByText('Invoice finalized successfully').first().waitFor();
    const finalized = (await api('GET', `sales/invoices/${draft.id}`)).data;
    expect(finalized.status).not.toBe('draft');
    expect(seq(finalized.invoice_id)).toBe(next);
  });

  it('a save whose answer is lost is retried under its key and makes exactly one invoice', async () => {
    const item = stocked(5, false)[3];
    await openNew();
    await walkIn();
    await typeLine(item, '1');
    await poll(() => page.getByTestId('line-row').count()).toBe(1);
    const before = await invoiceCount();
    await api('POST', '__faults', { drop_answer: { path: 'sales/invoices', count: 1 } });
    await page.keyboard.press('Control+s');
    await page.getByText('Save Failed').first().waitFor();
    expect(await invoiceCount()).toBe(before + 1);
    await page.keyboard.press('Control+s');
    await page.getByTestId('saved-number').waitFor();
    expect(await invoiceCount()).toBe(before + 1);
  });
});
