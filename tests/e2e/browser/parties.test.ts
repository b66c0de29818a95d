import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { StandInServer } from './harness';
import { poll, startMasters, type Masters } from './masterSupport';

// Parties against the stand-in: the drawer's rules on a registered firm, the list's state filter,
// "Discard changes?" and delete; the ledger's bounced cheque opening in the receipt window.
let masters: Masters;
let server: StandInServer;
let page: Page;

beforeAll(async () => {
  masters = await startMasters();
  ({ server, page } = masters);
});

afterAll(async () => {
  await masters?.stop();
});

describe('parties', () => {
  it('creates a registered Karnataka vendor in the drawer, finds it by state and phone, deactivates and deletes it', async () => {
    const name = 'E2E Mysuru Traders';
    await page.goto(`${server.url}/master/parties`);
    await page.getByTestId('parties-table').waitFor();

    // Leaving always asks.
    await page.getByTestId('parties-add').click();
    await page.getByTestId('party-cancel').click();
    await page.getByText('Discard changes?').waitFor();
    await page.getByRole('button', { name: 'Discard' }).click();

    await page.getByTestId('parties-add').click();
    const drawer = page.getByTestId('party-drawer');
    await drawer.getByText('Vendor', { exact: true }).click();
    await page.getByTestId('party-name').fill(name);
    await page.getByTestId('party-phone').fill('9333344444');
    await drawer.getByText('Registered', { exact: true }).click();
    await page.getByTestId('party-gstin').fill('29ABCDE1234F1Z5');
    await page.getByTestId('party-state').click();
    await page.keyboard.type('Karnataka');
    await page.getByRole('option', { name: 'Karnataka' }).click();
    await poll(() => page.getByTestId('party-state-code').inputValue()).toBe('29');

    await page.getByTestId('party-save').click();
    await page.getByText('Pincode is required for GST registered parties').first().waitFor();
    await page.getByTestId('party-pincode').fill('570001');
    await page.getByTestId('party-save').click();
    await page.getByText('Party created successfully').first().waitFor();

    await page.getByTestId('parties-state').click();
    await page.keyboard.type('Karnataka');
    await page.getByRole('option', { name: 'Karnataka' }).click();
    await page.keyboard.press('Escape');
    const rows = page.getByTestId('parties-table').locator('tbody tr');
    await poll(() => rows.filter({ hasText: name }).count()).toBe(1);

    // The phone check names the party already holding a number.
    await page.getByTestId('parties-add').click();
    await page.getByTestId('party-phone').fill('9333344444');
    await page.getByTestId('party-phone-check').getByText(`Already registered as "${name}"`).waitFor();
    await page.getByTestId('party-cancel').click();
    await page.getByRole('button', { name: 'Discard' }).click();

    await rows.filter({ hasText: name }).getByTestId('parties-toggle').click();
    await page.getByText('Party deactivated successfully').first().waitFor();
    await rows.filter({ hasText: name }).getByTestId('parties-delete').click();
    await page
      .getByTestId('confirm-dialog')
      .getByText(`Are you sure you want to delete '${name}'? This action cannot be undone.`)
      .waitFor();
    await page.getByTestId('confirm-accept').click();
    await page.getByText('Party deleted successfully').first().waitFor();
  });

  it('shows the seeded bounced cheque in the ledger once and opens it in the receipt window', async () => {
    await page.goto(`${server.url}/master/parties`);
    await page.getByTestId('parties-search').fill('Om Traders');
    const row = page.getByTestId('parties-table').locator('tbody tr').filter({ hasText: 'Om Traders' });
    await poll(() => row.count()).toBe(1);
    await row.getByTestId('parties-view').click();
    const ledger = page.getByTestId('party-ledger');
    const bounced = ledger.locator('tbody tr').filter({ hasText: 'Bounced' });
    await poll(() => bounced.count()).toBe(1);
    await poll(() => ledger.locator('tbody tr').filter({ hasText: 'Pending' }).count()).toBe(1);
    await bounced.getByTestId('party-ledger-view').click();
    const viewer = page.getByTestId('receipt-viewer');
    await viewer.getByText('Payment Receipt', { exact: true }).waitFor();
    await expect.poll(() => viewer.getByTestId('receipt-status').innerText()).toBe('Bounced');
    expect(await viewer.getByTestId('receipt-bounce').innerText()).toBe('Insufficient funds');
    expect(await viewer.getByTestId('receipt-party').innerText()).toBe('Om Traders');
    expect(await viewer.getByTestId('receipt-account').innerText()).toContain('···5678');
  });

  it('imports a CSV: a new party with its opening balance, a held phone skipped, a name match imported new, an error row left out', async () => {
    await masters.api('POST', 'master/parties', { name: 'E2E Import Held', phone: '9555500000' });
    await page.goto(`${server.url}/master/parties`);
    await page.getByTestId('parties-import').click();
    const drawer = page.getByTestId('import-drawer');
    await drawer.getByText('Import Parties').waitFor();
    await page.getByTestId('import-file').setInputFiles({
      name: 'parties.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(
        'name,party_type,phone,state,opening_receivable\r\n' +
          'E2E Import Kirana,customer,9555511111,Karnataka,450\r\n' +
          'E2E Phone Again,,9555500000,,\r\n' +
          'e2e import held,,,,\r\n' +
          'E2E Bad State,,,Atlantis,\r\n',
      ),
    });
    await poll(() => drawer.getByTestId('import-counts').textContent()).toMatch(
      /New\s*1.*Duplicate\s*1.*Needs review\s*1.*Errors\s*1/s,
    );
    const commit = page.getByTestId('import-commit');
    await drawer.getByTestId('import-row-4').getByText('Import new').click();
    await poll(() => commit.textContent()).toContain('Import 2 record(s)');
    await commit.click();
    await drawer.getByText('Imported 2 parties.').waitFor();
    await drawer.getByText('1 skipped as duplicates, 1 had errors.').waitFor();
    await page.getByTestId('import-close').click();
    await page.getByTestId('parties-search').fill('E2E Import Kirana');
    const row = page
      .getByTestId('parties-table')
      .locator('tbody tr')
      .filter({ hasText: 'E2E Import Kirana' });
    await poll(() => row.getByTestId('parties-balance').textContent()).toContain('450.00');
  });
});
