import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { StandInServer } from './harness';
import { poll, startMasters, type Masters } from './masterSupport';

// Payment Methods against the stand-in: a bank account with its sub-modes and surfaces saved and
// read back, the "pos" default reaching the counter's options, the seeded bank's transactions
// filtered and opened, and delete refused once an account is used.
let masters: Masters;
let server: StandInServer;
let page: Page;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const api = async (path: string): Promise<any> => (await masters.api('GET', path)).data;

beforeAll(async () => {
  masters = await startMasters();
  ({ server, page } = masters);
});

afterAll(async () => {
  await masters?.stop();
});

const tableRows = () => page.getByTestId('payment-methods-table').locator('tbody tr');

describe('payment methods', () => {
  it('saves a bank with cheques and two handles, one POS-only and the default, and makes it the POS default', async () => {
    const name = 'E2E Canara Current';
    await page.goto(`${server.url}/master/payment-methods`);
    await page
      .getByText('Manage how you send and receive money. Cash and Credit are system defaults.')
      .waitFor();
    await poll(() => tableRows().filter({ hasText: 'HDFC Current A/c' }).count()).toBe(1);

    await page.getByTestId('payment-methods-add').click();
    const dialog = page.getByTestId('payment-methods-dialog');
    await dialog.getByText('Add Payment Method').waitFor();
    // Nothing named: the form's own check.
    await page.getByTestId('payment-methods-submit').click();
    await dialog.getByText('Account name is required').waitFor();

    await page.getByTestId('pm-name').fill(name);
    await page.getByTestId('pm-bank-name').fill('Canara Bank');
    await page.getByTestId('pm-account-number').fill('110022339876');
    await page.getByTestId('pm-ifsc').fill('CNRB0001234');
    await page.getByTestId('pm-cheque').click();
    await page.getByTestId('pm-add-upi').click();
    await page.getByTestId('pm-add-upi').click();
    await page.getByTestId('pm-handle-id').nth(0).fill('e2e.shop@cnrb');
    await page.getByTestId('pm-handle-label').nth(0).fill('Shop');
    await page.getByTestId('pm-handle-id').nth(1).fill('e2e.till@cnrb');
    await page.getByTestId('pm-handle-label').nth(1).fill('Till');

    const till = page.getByTestId('pm-available-upi:e2e.till@cnrb');
    await till.getByText('Collections').click();
    await till.getByText('Invoices').click();
    await page.getByTestId('pm-default-via').click();
    await page.getByRole('option', { name: 'Till — e2e.till@cnrb' }).click();
    await page.getByTestId('payment-methods-submit').click();
    await page.getByText('Payment method created successfully').first().waitFor();

    const row = tableRows().filter({ hasText: name });
    await poll(() => row.getByTestId('payment-methods-details').innerText()).toBe('Canara Bank •••• 9876');
    const all = await api('master/payment-methods?per_page=50');
    const saved = all.data.find((a: { name: string }) => a.name === name);
    expect(saved).toMatchObject({
      type: 'bank',
      has_cheque_facility: true,
      default_transfer_mode: null,
      available_contexts: null,
      upi_ids: [
        { upi_id: 'e2e.shop@cnrb', label: 'Shop', is_default: false, available_contexts: null },
        { upi_id: 'e2e.till@cnrb', label: 'Till', is_default: true, available_contexts: ['pos'] },
      ],
    });

    // Read back into the form: the handle stays the default, the till row POS only.
    await row.getByTestId('payment-methods-edit').click();
    await dialog.getByText('Edit Payment Method').waitFor();
    await poll(() => page.getByTestId('pm-default-via').innerText()).toContain('Till — e2e.till@cnrb');
    const ticked = till.locator('.el-checkbox.is-checked');
    await poll(() => ticked.allInnerTexts()).toEqual(['POS']);
    await page.getByTestId('payment-methods-cancel').click();

    await page.getByTestId('payment-methods-defaults').click();
    const defaults = page.getByTestId('pm-defaults-dialog');
    await defaults.getByText('POS Invoice').waitFor();
    await page.getByTestId('pm-default-pos').click();
    await page.getByRole('option', { name }).click();
    await page.getByTestId('pm-defaults-save').click();
    await page.getByText('Payment defaults updated').first().waitFor();
    const options = await api('sales/pos-invoices/options');
    expect(options.pos_payment_default).toMatchObject({ id: saved.id, name });
  });

  it('filters the seeded bank account transactions, opens a receipt, and refuses to delete a used account', async () => {
    await page.goto(`${server.url}/master/payment-methods`);
    const bank = tableRows().filter({ hasText: 'HDFC Current A/c' });
    await poll(() => bank.count()).toBe(1);

    await bank.getByTestId('payment-methods-delete').hover();
    await page.getByText('Cannot delete — transactions exist').waitFor();
    expect(await bank.getByTestId('payment-methods-delete').isDisabled()).toBe(true);
    const cash = tableRows().filter({ hasText: 'Always' }).first();
    expect(await cash.getByTestId('payment-methods-delete').isDisabled()).toBe(true);

    await bank.getByTestId('payment-methods-details').click();
    const drawer = page.getByTestId('pm-transactions');
    const rows = drawer.getByTestId('pm-tx-table').locator('tbody tr');
    await poll(() => rows.count()).toBeGreaterThan(3);
    await drawer.getByText('Cheques issued but not yet cleared — not deducted from balance').waitFor();

    await page.getByTestId('pm-tx-via').click();
    await page.getByRole('option', { name: 'Cheque', exact: true }).click();
    await poll(async () => {
      const texts = await rows.allInnerTexts();
      return texts.length > 0 && texts.every((t) => t.includes('Cheque'));
    }).toBe(true);
    await page.getByTestId('pm-tx-via').click();
    await page.getByRole('option', { name: 'RTGS / NEFT' }).click();
    await page.getByTestId('pm-tx-min').locator('input').fill('3000');
    await page.getByTestId('pm-tx-max').locator('input').fill('3000');
    await page.getByTestId('pm-tx-max').locator('input').blur();
    await poll(() => rows.count()).toBe(1);
    expect(await rows.first().innerText()).toContain('₹3,000');

    // The handle's receipt opens in the receipt window.
    await page.getByTestId('pm-tx-min').locator('input').fill('');
    await page.getByTestId('pm-tx-max').locator('input').fill('');
    await page.getByTestId('pm-tx-max').locator('input').blur();
    await page.getByTestId('pm-tx-via').click();
    await page.getByRole('option', { name: 'Shop QR' }).click();
    const upiRow = rows.filter({ hasText: '₹750' });
    await poll(() => upiRow.count()).toBe(1);
    await upiRow.click();
    const viewer = page.getByTestId('receipt-viewer');
    await viewer.getByText('Payment Receipt', { exact: true }).waitFor();
    expect(await viewer.getByTestId('receipt-party').innerText()).toBe('Om Traders');
  });
});
