import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, startCounter, type Counter } from './counterSupport';

// The quotation editor against the stand-in: a walk-in's quotation, refused without a proper
// mobile, saved with one, then converted from the editor into a POS invoice, which opens the POS
// invoice list on that invoice.
let counter: Counter;
let page: Page;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const api = (method: string, path: string, body?: unknown): Promise<any> => counter.api(method, path, body);

/** Chooses in a searchable field by typing, moving down until the wanted entry is highlighted. */
async function choose(field: string, text: string, wanted: string): Promise<void> {
  await page.locator(`[data-testid="${field}"] input`).focus();
  await page.keyboard.type(text, { delay: 40 });
  const highlighted = page.locator('[data-testid="creatable-list"] [aria-selected="true"]');
  for (let i = 0; i < 20 && !((await highlighted.textContent()) ?? '').includes(wanted); i++)
    await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
}

beforeAll(async () => {
  counter = await startCounter();
  page = await counter.pageAs(counter.owner);
});

afterAll(() => counter?.stop());

describe('quotation editor', () => {
  it('a walk-in quotation converts to a POS invoice and opens the POS list on it', async () => {
    const items = (await api('GET', 'master/items?per_page=500')).data.data as {
      id: number;
      name: string;
      sku: string;
      is_active: boolean;
      inventory_type?: string;
      units?: unknown[];
    }[];
    const { data: held } = await api('GET', 'master/inventory/warehouse-items/warehouses/1');
    const stock = new Map(
      (held.warehouse_items as { item_id: number; current_stock: number }[]).map((r) => [
        r.item_id,
        r.current_stock,
      ]),
    );
    const item = items.find(
      (i) =>
        i.is_active !== false &&
        i.inventory_type !== 'service' &&
        (i.units?.length ?? 0) <= 1 &&
        (stock.get(i.id) ?? 0) >= 3 &&
        items.filter((o) => o.name.includes(i.name)).length === 1,
    )!;

    await page.goto(`${counter.server.url}/sales/quotations/create`);
    await page.getByTestId('quotation-editor').waitFor({ timeout: 30_000 });
    await choose('customer-picker', 'Walk', 'Walk-in');
    await choose('entry-item', item.name, item.sku);
    await page.keyboard.type('2');
    await page.getByTestId('entry-rate').focus();
    await page.keyboard.press('Enter');
    await poll(() => page.getByTestId('line-row').count()).toBe(1);
    const total = Number(((await page.getByTestId('total-net').textContent()) ?? '').replace(/[^\d.-]/g, ''));

    // A mobile that is not an Indian one is refused before anything is sent.
    await page.getByTestId('walkin-phone').fill('5123456789');
    await page.getByTestId('save-quotation').click();
    await expect(page.getByTestId('phone-error').textContent()).resolves.toContain(
      'Enter a valid 10-digit Indian mobile number',
    );
    await page.getByTestId('walkin-phone').fill('9123456789');
    await page.keyboard.press('Control+s');
    await page.waitForURL(/\/sales\/quotations(\?|$)/);

    const { data: list } = await api('GET', 'sales/quotations?per_page=50');
    const quote = (list.data as { id: number; customer_phone: string | null; bill_amount: number }[]).find(
      (q) => q.customer_phone === '9123456789',
    )!;
    expect(quote.bill_amount).toBe(total);

    await page.goto(`${counter.server.url}/sales/quotations/${quote.id}/edit`);
    await page.getByTestId('quotation-editor').waitFor({ timeout: 30_000 });
    await page.getByTestId('convert').click();
    const picker = page.getByTestId('quotations-convert-payment');
    await poll(() => picker.textContent()).toContain('Cash');
    await page.getByTestId('quotations-convert-confirm').click();

    await page.waitForURL(/\/pos\/invoices\?view_id=\d+/);
    const viewId = Number(new URL(page.url()).searchParams.get('view_id'));
    const stored = (await api('GET', `sales/quotations/${quote.id}`)).data;
    expect([stored.status, stored.converted_invoice_type, stored.converted_invoice_id]).toEqual([
      'converted',
      'POS',
      viewId,
    ]);
    const sale = (await api('GET', `sales/pos-invoices/${viewId}`)).data;
    expect([sale.bill_amount, sale.customer_phone]).toEqual([total, '9123456789']);
    const after = (await api('GET', 'master/inventory/warehouse-items/warehouses/1')).data;
    const left = (after.warehouse_items as { item_id: number; current_stock: number }[]).find(
      (r) => r.item_id === item.id,
    )!.current_stock;
    expect(left).toBe((stock.get(item.id) ?? 0) - 2);
  });
});
