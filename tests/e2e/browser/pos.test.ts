import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, startCounter, type Counter } from './counterSupport';
import type { ApiSession, StandInServer } from './harness';

// The counter against the stand-in server: sales billed by keyboard and scanner whose booked
// figures equal the screen's, split payments, held orders, and a lost answer that never doubles a sale.
let counter: Counter;
let server: StandInServer;
let page: Page;
let session: ApiSession;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const api = (method: string, path: string, body?: unknown): Promise<any> => counter.api(method, path, body);

interface PosItemRow {
  id: number;
  name: string;
  sku: string;
  barcode: string;
  current_stock: number;
  units: unknown[];
}
let items: PosItemRow[];

async function invoiceCount(): Promise<number> {
  const { data } = await api('GET', 'sales/pos-invoices?per_page=1');
  return Number(data.total);
}

const grand = async () =>
  Number(/Rs\.\s*([\d.]+)/.exec((await page.getByTestId('pos-grand').textContent())!)![1]);

async function scanAtSpeed(code: string): Promise<void> {
  // A scanner: the whole code in a burst, then Enter.
  await page.keyboard.press('Control+f');
  await page.keyboard.type(code, { delay: 0 });
  await page.keyboard.press('Enter');
}

async function addBySku(sku: string): Promise<void> {
  await page.keyboard.press('Control+f');
  await page.keyboard.type(sku, { delay: 60 });
  await page.keyboard.press('Enter');
}

/** Pays in full: Ctrl+P, "Fill" on cash, Enter; answers the success dialog's reference. */
async function payCash(): Promise<string> {
  await page.keyboard.press('Control+p');
  await page.getByTestId('pos-pay-fill-0').click();
  await page.getByTestId('pos-pay-amount-0').press('Enter');
  const ref = page.getByTestId('pos-success-ref');
  await ref.waitFor();
  const text = (await ref.textContent())!.trim();
  await page.getByTestId('pos-new-sale').click();
  await ref.waitFor({ state: 'hidden' });
  return text;
}

async function invoiceByNumber(number: string) {
  const { data } = await api('GET', 'sales/pos-invoices?per_page=100');
  const row = (data.data as { id: number; invoice_id: string }[]).find((r) => r.invoice_id === number)!;
  return (await api('GET', `sales/pos-invoices/${row.id}`)).data;
}

beforeAll(async () => {
  counter = await startCounter();
  ({ server, owner: session } = counter);
  items = (await api('GET', 'sales/pos-invoices/options')).data.items;
  page = await counter.pageAs(session);
  await page.goto(`${server.url}/pos`);
  await page.getByTestId('pos-card').first().waitFor({ timeout: 30_000 });
});

afterAll(() => counter?.stop());

const stocked = () => items.filter((i) => i.current_stock > 5 && i.units.length === 1);

describe('point of sale', () => {
  it('bills a walk-in by keyboard and scanner; the server books the same total with CGST and SGST', async () => {
    const [a, b] = stocked();
    await addBySku(a.sku);
    await scanAtSpeed(b.barcode);
    await scanAtSpeed(b.barcode);
    await poll(() => page.getByTestId('pos-cart-line').count()).toBe(2);
    await expect(
      page.getByTestId('pos-cart-line').nth(1).locator('input').first().inputValue(),
    ).resolves.toBe('2');
    const screenTotal = await grand();
    const number = await payCash();
    expect(number).toMatch(/^POS\//);
    const invoice = await invoiceByNumber(number);
    expect(invoice.bill_amount).toBe(screenTotal);
    expect(invoice.customer_id).toBeNull();
    expect(invoice.igst_amount).toBe(0);
    expect(invoice.cgst_amount + invoice.sgst_amount).toBe(invoice.tax_amount);
    await poll(() => page.getByTestId('pos-cart-line').count()).toBe(0);
  });

  it('answers "Not on POS" for a scanned code outside the POS list', async () => {
    const { data } = await api('GET', 'master/items?per_page=5&is_available_on_pos=0');
    const hidden = (data.data as { barcode: string; is_available_on_pos: boolean }[]).find(
      (i) => !i.is_available_on_pos,
    )!;
    await scanAtSpeed(hidden.barcode);
    await page.getByText(`"${hidden.barcode}" isn't available on POS`).waitFor();
    expect(await page.getByTestId('pos-cart-line').count()).toBe(0);
  });

  it('bills an out-of-state customer with IGST', async () => {
    const { data } = await api('GET', 'master/parties?is_customer=1&per_page=100');
    const away = (data.data as { name: string; state_code: string | null }[]).find(
      (p) => p.state_code && p.state_code !== '27',
    )!;
    await page.getByTestId('pos-customer-input').fill(away.name);
    await page.getByTestId('pos-customer-input').press('Enter');
    await page.getByTestId('pos-customer-chosen').getByText(away.name).waitFor();
    await addBySku(stocked()[2].sku);
    const screenTotal = await grand();
    // A registered customer may pay part on account; here the bill is paid in full.
    const invoice = await invoiceByNumber(await payCash());
    expect(invoice.customer.name).toBe(away.name);
    expect(invoice.bill_amount).toBe(screenTotal);
    expect(invoice.igst_amount).toBe(invoice.tax_amount);
    expect(invoice.cgst_amount).toBe(0);
  });

  it('creates a customer from the typed name in the party drawer and bills the sale to them', async () => {
    const name = 'E2E Counter Buyer';
    await page.getByTestId('pos-customer-input').fill(name);
    await page.getByText(`Create customer · ${name}`).click();
    await poll(() => page.getByTestId('party-name').inputValue()).toBe(name);
    await page.getByTestId('party-phone').fill('9444455555');
    await page.getByTestId('party-price-category').locator('input').click();
    await page.getByTestId('creatable-list').getByRole('option').first().click();
    await page.getByTestId('party-save').click();
    await page.getByTestId('pos-customer-chosen').getByText(name).waitFor();
    await addBySku(stocked()[2].sku);
    const invoice = await invoiceByNumber(await payCash());
    expect(invoice.customer.name).toBe(name);
  });

  it('takes cash and UPI, giving change on the cash', async () => {
    await addBySku(stocked()[3].sku);
    const total = await grand();
    await page.keyboard.press('Control+p');
    const upi = total - 100;
    await page.getByTestId('pos-pay-amount-1').fill(String(upi));
    await page.getByTestId('pos-pay-amount-1').press('Tab');
    await page.getByTestId('pos-pay-amount-0').fill('500');
    await page.getByTestId('pos-pay-amount-0').press('Tab');
    await poll(() => page.getByTestId('pos-pay-change').textContent()).toContain('Change Due Rs. 400');
    await page.getByTestId('pos-complete').click();
    // The dialog keeps the last sale's text while hidden: read it once shown.
    await page.getByTestId('pos-success-ref').waitFor();
    const number = (await page.getByTestId('pos-success-ref').textContent())!.trim();
    await page.getByTestId('pos-new-sale').click();
    const invoice = await invoiceByNumber(number);
    const paid = (invoice.payment_transactions as { amount: number; payment_method: { name: string } }[]).map(
      (p) => [p.payment_method.name, p.amount],
    );
    expect(paid).toEqual([
      ['Cash', 100],
      ['UPI', upi],
    ]);
  });

  it('pays part of a bill with a credit note, and refuses a note another counter spent meanwhile', async () => {
    interface NoteRow {
      invoice_id: string;
      customer: { id: number; name: string };
      remaining_amount: number;
    }
    const notes = async (): Promise<NoteRow[]> =>
      (await api('GET', 'sales/credit-notes?per_page=100')).data.data;
    const seeded = await notes();
    const holder = seeded[0].customer;
    const small = seeded.find((n) => n.remaining_amount === 75.5)!;
    const start = async (sku: string) => {
      await page.getByTestId('pos-customer-input').fill(holder.name);
      await page.getByTestId('pos-customer-input').press('Enter');
      await page.getByTestId('pos-customer-chosen').getByText(holder.name).waitFor();
      await addBySku(sku);
      await page.keyboard.press('Control+p');
    };
    const chooseNote = async (label: string) => {
      await page.getByTestId('pos-pay-credit').click();
      await page.locator('.el-select-dropdown__item', { hasText: label }).click();
    };

    await start(stocked()[6].sku);
    const total = await grand();
    await chooseNote(`${small.invoice_id} — Rs. 75.50`);
    const part = Math.min(75.5, total);
    if (part < total) await page.getByTestId('pos-pay-fill-0').click();
    await page.getByTestId('pos-complete').click();
    await page.getByTestId('pos-success-ref').waitFor();
    const number = (await page.getByTestId('pos-success-ref').textContent())!.trim();
    await page.getByTestId('pos-new-sale').click();
    const invoice = await invoiceByNumber(number);
    expect(
      (invoice.payment_transactions as { amount: number; payment_method: { name: string } }[]).find(
        (p) => p.payment_method.name === 'Credit Note',
      )?.amount,
    ).toBe(part);
    // The sale names only an amount: the server takes it from the customer's notes, oldest first.
    const held = (rows: NoteRow[]) =>
      rows.filter((n) => n.customer.id === holder.id).reduce((sum, n) => sum + n.remaining_amount, 0);
    const left = (await notes()).filter((n) => n.customer.id === holder.id && n.remaining_amount > 0);
    expect(held(left)).toBeCloseTo(held(seeded) - part, 2);

    // The dialog offers what was left when the customer was chosen; another counter then spends it all.
    await start(stocked()[7].sku);
    const offered = left[0]!;
    await chooseNote(`${offered.invoice_id} — Rs. ${offered.remaining_amount.toFixed(2)}`);
    if ((await grand()) > offered.remaining_amount) await page.getByTestId('pos-pay-fill-0').click();
    const everything = held(left);
    const other = await api('POST', 'sales/pos-invoices', {
      warehouse_id: 1,
      invoice_date: invoice.invoice_date,
      customer_id: holder.id,
      items: [{ item_id: items[0].id, quantity: 100, unit_price: 10 }],
      payment_methods: [{ method: 'CREDIT', amount: everything }],
    });
    expect(other.data.invoice_id).toBeTruthy();
    const before = await invoiceCount();
    await page.getByTestId('pos-complete').click();
    await page.getByText('This customer has no credit note left to use.').first().waitFor();
    expect(await invoiceCount()).toBe(before);
    // Without the note the same sale goes through in cash.
    await page.getByTestId('pos-pay-credit').hover();
    await page.getByTestId('pos-pay-credit').locator('.el-select__clear').click();
    await page.getByTestId('pos-pay-fill-0').click();
    await page.getByTestId('pos-complete').click();
    await page.getByTestId('pos-success-ref').waitFor();
    await page.getByTestId('pos-new-sale').click();
    expect(await invoiceCount()).toBe(before + 1);
  });

  it('holds an order and resumes it', async () => {
    const item = stocked()[4];
    await addBySku(item.sku);
    await page.keyboard.press('Control+h');
    await page.getByText('Order Held').first().waitFor();
    await poll(() => page.getByTestId('pos-cart-line').count()).toBe(0);
    await page.keyboard.press('Control+d');
    await page.getByTestId('pos-held-resume').first().click();
    await poll(() => page.getByTestId('pos-cart-line').count()).toBe(1);
    await expect(page.getByTestId('pos-cart-line').textContent()).resolves.toContain(item.name);
  });

  it('edits an older invoice from the list: same number, same date', async () => {
    const { data } = await api('GET', 'sales/pos-invoices?per_page=100&customer_ids=0');
    const today = new Date().toISOString().slice(0, 10);
    const old = (data.data as { id: number; invoice_id: string; invoice_date: string }[]).find(
      (r) => r.invoice_date < today,
    )!;
    await page.goto(`${server.url}/pos/invoices?party_id=0&search=${encodeURIComponent(old.invoice_id)}`);
    const table = page.getByTestId('pos-invoices-table');
    await poll(() => table.locator('tbody tr').count()).toBe(1);
    await expect(table.locator('tbody tr').first().textContent()).resolves.toContain('Walk-in');
    // A row click opens the "POS Invoice" window; so does `view_id` in the address.
    const viewer = page.getByTestId('txn-viewer');
    await table.locator('tbody tr').first().locator('td').nth(3).click();
    await viewer.getByTestId('txn-number').getByText(old.invoice_id).waitFor();
    await expect(viewer.textContent()).resolves.toContain('POS Invoice');
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'hidden' });
    await page.goto(`${server.url}/pos/invoices?view_id=${old.id}`);
    await viewer.getByTestId('txn-number').getByText(old.invoice_id).waitFor();
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'hidden' });
    await page.goto(`${server.url}/pos/invoices?party_id=0&search=${encodeURIComponent(old.invoice_id)}`);
    await poll(() => table.locator('tbody tr').count()).toBe(1);
    await page.getByTestId('pos-invoices-edit').first().click();
    await page.getByTestId('pos-editing').getByText(old.invoice_id).waitFor();
    await page.waitForURL((u) => !u.search.includes('edit_id'));
    const lines = (await api('GET', `sales/pos-invoices/${old.id}`)).data.items.length;
    await poll(() => page.getByTestId('pos-cart-line').count()).toBe(lines);
    await page.getByTestId('pos-fare').fill('10');
    await page.getByTestId('pos-fare').press('Tab');
    const screenTotal = await grand();
    const number = await payCash();
    expect(number).toBe(old.invoice_id);
    const edited = (await api('GET', `sales/pos-invoices/${old.id}`)).data;
    expect([edited.invoice_date, edited.fare, edited.bill_amount]).toEqual([
      old.invoice_date,
      10,
      screenTotal,
    ]);
  });

  it('day close turns uninvoiced sales into numbered invoices once', async () => {
    const item = stocked()[6];
    // A customer's sale may stay on credit, so the drafts need no payments worked out here.
    const { data: parties } = await api('GET', 'master/parties?is_customer=1&per_page=1');
    const customer = parties.data[0] as { id: number; name: string };
    const draft = (n: number) => ({
      customer_id: customer.id,
      customer_name: null,
      customer_phone: null,
      warehouse_id: 1,
      invoice_date: new Date().toISOString().slice(0, 10),
      draft: true,
      payment_methods: [],
      items: [{ item_id: item.id, unit_id: null, quantity: n, unit_price: 10, tax_rate: 0 }],
    });
    for (const n of [1, 2]) {
      const r = await fetch(`${server.url}/api/sales/pos-invoices`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: `Bearer ${session.token}`,
          'X-Tenant-ID': String(session.user.tenant_id),
          'Idempotency-Key': `day-close-${n}`,
        },
        body: JSON.stringify(draft(n)),
      });
      expect(r.status).toBe(201);
    }
    const waiting = (await api('GET', 'sales/pos-invoices/drafts')).data.length;
    expect(waiting).toBeGreaterThanOrEqual(2);
    const before = await invoiceCount();
    await page.goto(`${server.url}/pos/day-close`);
    await poll(() => page.getByTestId('day-close-description').textContent()).toMatch(
      new RegExp(`^${waiting} uninvoiced · Rs `),
    );
    // Only this test's sales, picked by the party filter applied on the device.
    await page.getByPlaceholder('Search party...').fill(customer.name);
    await poll(() => page.getByTestId('day-close-convert-all').textContent()).toContain(
      'Create Invoices (2)',
    );
    await page.getByTestId('day-close-convert-all').click();
    await page.getByText('Invoices created').first().waitFor();
    const left = waiting - 2;
    const description = () => page.getByTestId('day-close-description').textContent();
    if (left) await poll(description).toMatch(new RegExp(`^${left} uninvoiced · Rs `));
    else await poll(description).toBe('Uninvoiced sales synced from all counters');
    expect(await invoiceCount()).toBe(before + 2);
    await page.goto(`${server.url}/pos`);
    await page.getByTestId('pos-card').first().waitFor();
  });

  it('keeps the key when the answer is lost, so the second press books the sale once', async () => {
    await addBySku(stocked()[5].sku);
    const before = await invoiceCount();
    await api('POST', '__faults', { drop_answer: { path: 'sales/pos-invoices', count: 1 } });
    await page.keyboard.press('Control+p');
    await page.getByTestId('pos-pay-fill-0').click();
    await page.getByTestId('pos-complete').click();
    await page.getByText('Error', { exact: true }).first().waitFor();
    await poll(invoiceCount).toBe(before + 1);
    await page.getByTestId('pos-complete').click();
    await page.getByTestId('pos-success-ref').waitFor();
    await page.getByTestId('pos-new-sale').click();
    expect(await invoiceCount()).toBe(before + 1);
  });
});
