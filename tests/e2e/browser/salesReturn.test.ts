import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, startCounter, type Counter } from './counterSupport';

// The sales return and credit note editors against the stand-in: a return against an invoice
// holds each line to what was invoiced and refuses all zeros, then books the panel's net value
// with the goods back in stock; a credit note of the whole balance reads "Settled" and clears it.
let counter: Counter;
let page: Page;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const api = (method: string, path: string, body?: unknown): Promise<any> => counter.api(method, path, body);

const money = async (testId: string) =>
  Number(((await page.getByTestId(testId).textContent()) ?? '').replace(/[^\d.-]/g, ''));

/** Chooses in a filterable select by typing part of the option and clicking it. */
async function choose(testId: string, text: string, option = text): Promise<void> {
  const input = page.locator(`[data-testid="${testId}"] input`);
  await input.click();
  await input.fill(text);
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).first().click();
}

async function stockOf(itemId: number): Promise<number> {
  const { data } = await api('GET', 'master/inventory/warehouse-items/warehouses/1');
  return Number(
    (data.warehouse_items as { item_id: number; current_stock: number }[]).find((r) => r.item_id === itemId)
      ?.current_stock ?? 0,
  );
}

async function newParty(name: string, opening = 0): Promise<number> {
  const { data } = await api('POST', 'master/parties', {
    name,
    is_customer: true,
    state_code: '27',
    opening_balance: opening,
  });
  return data.id;
}

beforeAll(async () => {
  counter = await startCounter();
  page = await counter.pageAs(counter.owner);
});

afterAll(() => counter?.stop());

describe('sales return and credit note editors', () => {
  it('a return against an invoice caps each line at the invoiced quantity, refuses all zeros and books the net shown with the goods back in stock', async () => {
    const items = (await api('GET', 'master/items?per_page=500')).data.data as {
      id: number;
      name: string;
      is_active: boolean;
      inventory_type?: string;
      units?: unknown[];
    }[];
    const item = items.find(
      (i) => i.is_active !== false && i.inventory_type !== 'service' && (i.units?.length ?? 0) <= 1,
    )!;
    const customer = await newParty('Return Browser Customer');
    const credit = (
      (await api('GET', 'master/payment-methods?per_page=100')).data.data as { id: number; type: string }[]
    ).find((m) => m.type === 'credit')!;
    const { data: invoice } = await api('POST', 'sales/invoices', {
      customer_id: customer,
      warehouse_id: 1,
      invoice_date: new Date().toISOString().slice(0, 10),
      payment_method_id: credit.id,
      discount_type: 'flat',
      discount_value: 9,
      round_off: 0,
      items: [{ item_id: item.id, quantity: 3, unit_price: 99.5 }],
    });
    expect(invoice.invoice_id).toMatch(/^INV\//);
    const stockBefore = await stockOf(item.id);
    const owedBefore = (await api('GET', `master/parties/${customer}`)).data.balance;

    await page.goto(`${counter.server.url}/sales/returns/create`);
    await page.getByTestId('return-editor').waitFor({ timeout: 30_000 });
    await choose('return-customer', 'Return Browser');
    await page.getByTestId('return-invoice').click();
    await page.locator('.el-select-dropdown__item:visible', { hasText: invoice.invoice_id }).click();
    await page.getByTestId('loaded-note').waitFor();
    const qty = page.getByTestId('line-qty');
    await poll(() => qty.inputValue()).toBe('3');
    expect(await page.getByTestId('line-rate').isDisabled()).toBe(true);

    // More than invoiced is held at 3; all zeros are refused before anything is sent.
    await qty.fill('5');
    await poll(() => qty.inputValue()).toBe('3');
    await qty.fill('0');
    await page.getByTestId('action-save').click();
    await poll(() => page.getByTestId('items-error').textContent()).toBe(
      'Enter return quantity for at least one item',
    );
    expect((await api('GET', `sales/returns?customer_ids=${customer}`)).data.total).toBe(0);

    await qty.fill('2');
    const net = await money('net-value');
    await page.keyboard.press('Control+s');
    await page.getByTestId('saved-dialog').waitFor();
    const number = (await page.getByTestId('saved-number').textContent())!;
    expect(number).toMatch(/^SR\//);

    const { data: rows } = await api('GET', `sales/returns?customer_ids=${customer}`);
    expect(rows.total).toBe(1);
    const stored = (await api('GET', `sales/returns/${rows.data[0].id}`)).data;
    expect(stored.invoice_id).toBe(number);
    expect(stored.bill_amount).toBe(net);
    expect(stored.items[0].quantity).toBe(2);
    await poll(() => stockOf(item.id)).toBe(stockBefore + 2);
    // Paid back from the default (cash) account: the customer's balance stays as it was.
    expect(stored.receipt_amount).toBe(net);
    expect((await api('GET', `master/parties/${customer}`)).data.balance).toBeCloseTo(owedBefore, 2);
  });

  it('a credit note equal to the balance reads "Settled" and clears it', async () => {
    const customer = await newParty('Settling Customer', 500);
    await page.goto(`${counter.server.url}/sales/credit-notes/create`);
    await page.getByTestId('credit-note-editor').waitFor({ timeout: 30_000 });

    // An amount of 0 is refused with the form's text.
    await page.getByTestId('action-save').click();
    await poll(() => page.getByTestId('amount-error').textContent()).toBe('Amount must be greater than 0');

    await choose('note-customer', 'Settling Customer');
    await poll(() => page.getByTestId('balance-Current Balance').textContent()).toContain('To Receive');
    await page.locator('[data-testid="note-amount"] input').fill('500');
    await poll(() => page.getByTestId('balance-Balance After').textContent()).toContain('Settled');
    await page.getByTestId('action-save').click();
    await page.getByTestId('saved-dialog').waitFor();
    await poll(() => page.getByTestId('saved-message').textContent()).toBe(
      "Customer's outstanding balance has been reduced.",
    );
    await poll(async () => (await api('GET', `master/parties/${customer}`)).data.balance).toBe(0);
  });
});
