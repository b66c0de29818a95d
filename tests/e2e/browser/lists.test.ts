import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { apiSignIn, launchBrowser, seedSession, startServer, type StandInServer } from './harness';

// The document lists against the stand-in: the sales invoices list keeps its filters in the page
// address across a reload, asks the server with them and totals what it shows; cheques are cleared
// and bounced from the receipts list; a credit note is deleted with its reason; a walk-in's
// quotation is converted, paid in cash; a sales return opens in its window and is deleted.
const PASSWORD = 'Demo-pass-2024';
let server: StandInServer;
let browser: Browser;
let page: Page;
let token = '';

const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000 });
async function api(path: string) {
  const r = await fetch(`${server.url}/api/${path}`, { headers: { Authorization: `Bearer ${token}` } });
  return (await r.json()).data;
}

beforeAll(async () => {
  server = await startServer(['--demo-password', PASSWORD]);
  browser = await launchBrowser();
  const context = await browser.newContext();
  const session = await apiSignIn(server, 'owner@demo.test', PASSWORD);
  token = session.token;
  await seedSession(context, session);
  page = await context.newPage();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('document lists', () => {
  it('keeps the invoice filters through a reload of the address', async () => {
    const expected = await api('sales/invoices?per_page=100&delivery_status=dispatched&show_deleted=1');
    expect(expected.total).toBeGreaterThan(0);
    const number = String(expected.data[0].invoice_id);
    const prefix = number.slice(0, number.length - 1);
    const narrowed = await api(
      `sales/invoices?per_page=100&delivery_status=dispatched&show_deleted=1&search=${encodeURIComponent(prefix)}`,
    );

    await page.goto(`${server.url}/sales/invoices`);
    const table = page.getByTestId('sales-invoices-table');
    await poll(() => table.locator('tbody tr').count()).toBeGreaterThan(0);
    // Each change moves the address, and with workspace tabs the page is kept per full address:
    // act on the page the address has settled on.
    await page.getByTestId('sales-invoices-delivery').getByText('Dispatched', { exact: true }).click();
    await page.waitForURL((u) => u.searchParams.get('delivery_status') === 'dispatched');
    await page.getByTestId('sales-invoices-with-deleted').click();
    await page.waitForURL((u) => u.searchParams.get('show_deleted') === '1');
    await page.getByTestId('sales-invoices-search').fill(prefix);
    await page.waitForURL((u) => u.searchParams.get('search') === prefix);
    expect(new URL(page.url()).searchParams.get('delivery_status')).toBe('dispatched');
    expect(new URL(page.url()).searchParams.get('show_deleted')).toBe('1');

    await page.reload();
    await poll(() => table.locator('tbody tr').count()).toBe(narrowed.data.length);
    await expect(page.getByTestId('sales-invoices-search').inputValue()).resolves.toBe(prefix);
    await expect(
      page.getByTestId('sales-invoices-delivery').locator('.is-active').textContent(),
    ).resolves.toContain('Dispatched');
    await expect(page.getByTestId('sales-invoices-with-deleted').getAttribute('class')).resolves.toContain(
      'is-checked',
    );
    const numbers = await page.getByTestId('sales-invoices-number').allTextContents();
    expect(numbers).toEqual(narrowed.data.map((r: { invoice_id: string }) => r.invoice_id));

    // The period total is the server's total of the filtered set; its panel lists the accounts.
    const total = page.getByTestId('sales-invoices-total');
    await expect(total.textContent()).resolves.toContain(
      narrowed.aggregate.bill_amount.toLocaleString('en-IN', { minimumFractionDigits: 2 }),
    );
    await total.click();
    await poll(() => page.getByTestId('sales-invoices-by-account').textContent()).toContain('Grand Total');

    // Clearing puts everything back and empties the address.
    await page.getByTestId('sales-invoices-clear').click();
    await page.waitForURL((u) => u.search === '');
  });

  it('clears one receipt cheque and bounces another with a charge; the parties owe what they should', async () => {
    type Receipt = { id: number; invoice_id: string; amount: number; customer_id: number };
    const pending: Receipt[] = (await api('sales/payment-receipts?per_page=50&cheque_status=pending')).data;
    expect(pending.length).toBe(2);
    const [toClear, toBounce] = pending;
    const balance = async (id: number) => Number((await api(`master/parties/${id}`)).balance);
    const before = [await balance(toClear.customer_id), await balance(toBounce.customer_id)];

    await page.goto(`${server.url}/sales/payment-receipts`);
    const table = page.getByTestId('receipts-table');
    const row = (r: Receipt) => table.locator('tbody tr').filter({ hasText: r.invoice_id });
    await poll(() => row(toClear).count()).toBe(1);

    await row(toClear).getByTestId('receipts-clear').click();
    await page.getByText(`— ₹${toClear.amount.toFixed(2)}`).waitFor();
    await page.getByTestId('receipts-mark-cleared').click();
    await page
      .getByText('Cheque has been marked as cleared and credited to UPI/Bank account')
      .first()
      .waitFor();
    await poll(() => row(toClear).getByTestId('receipts-clear').count()).toBe(0);
    await expect(row(toClear).textContent()).resolves.toContain('Cleared');

    await row(toBounce).getByTestId('receipts-bounce').click();
    await page.getByTestId('receipts-bounce-charge').locator('input').fill('250');
    await page.getByTestId('receipts-bounce-reason').fill('Insufficient funds');
    await page.getByTestId('receipts-mark-bounced').click();
    await page.getByText('Cheque marked as bounced and customer balance reversed').first().waitFor();
    await poll(() => row(toBounce).textContent()).toContain('Bounced');

    expect(await balance(toClear.customer_id)).toBeCloseTo(before[0] - toClear.amount, 2);
    expect(await balance(toBounce.customer_id)).toBeCloseTo(before[1] + 250, 2);
    const bounced = await api(`sales/payment-receipts/${toBounce.id}`);
    expect([bounced.cheque_status, bounced.bounce_charge, bounced.bounce_reason]).toEqual([
      'bounced',
      250,
      'Insufficient funds',
    ]);
  });

  it('deletes a credit note with a reason; it shows under "Only Deleted" with the reason, off the total', async () => {
    type Note = { id: number; invoice_id: string; amount: number };
    const notes: Note[] = (await api('sales/credit-notes?per_page=100')).data;
    expect(notes.length).toBeGreaterThanOrEqual(2);
    const [gone, ...kept] = notes;
    const amount = (x: number) => x.toLocaleString('en-IN', { minimumFractionDigits: 2 });

    await page.goto(`${server.url}/sales/credit-notes`);
    const table = page.getByTestId('credit-notes-table');
    const total = page.getByTestId('credit-notes-total');
    await poll(() => table.locator('tbody tr').count()).toBe(notes.length);
    await poll(() => total.textContent()).toContain(amount(notes.reduce((t, n) => t + n.amount, 0)));

    await table
      .locator('tbody tr')
      .filter({ hasText: gone.invoice_id })
      .getByTestId('credit-notes-delete')
      .click();
    await page.getByTestId('credit-notes-delete-reason').fill('Issued twice');
    await page.getByTestId('credit-notes-confirm-delete').click();
    await page.getByText('Credit note deleted successfully').first().waitFor();
    await poll(() => table.locator('tbody tr').count()).toBe(kept.length);
    await poll(() => total.textContent()).toContain(amount(kept.reduce((t, n) => t + n.amount, 0)));

    await page.getByTestId('credit-notes-only-deleted').click();
    await page.waitForURL((u) => u.searchParams.get('only_deleted') === '1');
    await poll(() => table.locator('tbody tr').count()).toBe(1);
    const row = table.locator('tbody tr').first();
    await expect(row.textContent()).resolves.toContain('Issued twice');
    await expect(row.getByTestId('credit-notes-number').getAttribute('class')).resolves.toContain(
      'doc-list-deleted',
    );
    await expect(row.getByTestId('credit-notes-delete').count()).resolves.toBe(0);
    const stored = await api(`sales/credit-notes/${gone.id}`);
    expect([Boolean(stored.deleted_at), stored.delete_remarks]).toEqual([true, 'Issued twice']);
  });
  it("converts a walk-in's quotation: no credit offered, cash preselected, the quotation reads converted", async () => {
    type Quote = { id: number; quotation_id: string; customer_id: number | null; status: string };
    const quotes: Quote[] = (await api('sales/quotations?per_page=100')).data;
    const walkIn = quotes.find((q) => q.customer_id === null && q.status === 'sent')!;
    expect(walkIn).toBeTruthy();

    await page.goto(`${server.url}/sales/quotations`);
    const table = page.getByTestId('quotations-table');
    const row = table.locator('tbody tr').filter({ hasText: walkIn.quotation_id });
    await poll(() => row.count()).toBe(1);
    await expect(row.textContent()).resolves.toContain('Walk-in');
    await row.getByTestId('quotations-convert').click();

    const picker = page.getByTestId('quotations-convert-payment');
    await poll(() => picker.textContent()).toContain('Cash');
    await page.getByText('Credit not available for walk-in customers').waitFor();
    await picker.click();
    const groups = await page.locator('.el-select-group__title:visible').allTextContents();
    expect(groups).toContain('Cash');
    expect(groups).not.toContain('Credit');
    await page.keyboard.press('Escape');

    await page.getByTestId('quotations-convert-confirm').click();
    await page
      .getByText(/Invoice POS\/\S+ created/)
      .first()
      .waitFor();
    await poll(() => row.textContent()).toContain('Converted');
    const stored = await api(`sales/quotations/${walkIn.id}`);
    expect(stored.status).toBe('converted');
    const sale = await api(`sales/pos-invoices/${stored.converted_invoice_id}`);
    expect([sale.invoice_id, sale.payment_method.type]).toEqual([stored.invoice_id, 'cash']);
  });

  it('opens a sales return in its window and deletes one with a reason', async () => {
    type Return = { id: number; invoice_id: string };
    const returns: Return[] = (await api('sales/returns?per_page=100')).data;
    expect(returns.length).toBeGreaterThanOrEqual(2);
    const [gone, kept] = returns;

    await page.goto(`${server.url}/sales/returns`);
    const table = page.getByTestId('sales-returns-table');
    await poll(() => table.locator('tbody tr').count()).toBe(returns.length);
    await table.locator('tbody tr').filter({ hasText: kept.invoice_id }).locator('td').nth(3).click();
    const viewer = page.getByTestId('txn-viewer');
    await poll(() => viewer.getByTestId('txn-number').textContent()).toBe(kept.invoice_id);
    await expect(viewer.textContent()).resolves.toContain('Sales Return');
    await page.keyboard.press('Escape');

    await table
      .locator('tbody tr')
      .filter({ hasText: gone.invoice_id })
      .getByTestId('sales-returns-delete')
      .click();
    await page.getByTestId('sales-returns-delete-reason').fill('Goods not received');
    await page.getByTestId('sales-returns-confirm-delete').click();
    await page.getByText('Return deleted successfully').first().waitFor();
    await poll(() => table.locator('tbody tr').count()).toBe(returns.length - 1);
    const stored = await api(`sales/returns/${gone.id}`);
    expect([Boolean(stored.deleted_at), stored.delete_remarks]).toEqual([true, 'Goods not received']);
  });
  it('links a receipt raised with its invoice: the source opens the invoice, a lock stands in for Delete', async () => {
    type Receipt = { invoice_id: string; source_ref: string | null; source_invoice?: { invoice_id: string } };
    const receipts: Receipt[] = (await api('sales/payment-receipts?per_page=100')).data;
    const linked = receipts.find((r) => r.source_ref)!;
    expect(linked.source_invoice?.invoice_id).toBe(linked.source_ref);

    await page.goto(`${server.url}/sales/payment-receipts`);
    const row = page.getByTestId('receipts-table').locator('tbody tr').filter({ hasText: linked.invoice_id });
    await poll(() => row.count()).toBe(1);
    await expect(row.getByTestId('receipts-lock').count()).resolves.toBe(1);
    await expect(row.getByTestId('receipts-delete').count()).resolves.toBe(0);
    await row.getByTitle('View source invoice').click();
    await poll(() => page.getByTestId('txn-viewer').getByTestId('txn-number').textContent()).toBe(
      linked.source_ref,
    );
  });
});
