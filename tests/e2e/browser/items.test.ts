import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { StandInServer } from './harness';
import { poll, startMasters, type Masters } from './masterSupport';

// Items and stock against the stand-in: a two-unit item with opening stock made in the drawer,
// found by its barcode with the server's stock as multi-unit text, edited, and its ledger in the
// details drawer; then adjusted out in strips, the adjustment deleted, and transferred.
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

async function choose(testid: string, text: string): Promise<void> {
  await page.getByTestId(testid).click();
  await page.getByRole('option', { name: text, exact: true }).last().click();
}

async function pick(testid: string, text: string): Promise<void> {
  const input = page.locator(`[data-testid="${testid}"] input`);
  await input.click();
  await input.fill(text);
  await page.getByRole('option', { name: text, exact: true }).click();
}

describe('items', () => {
  it('creates a strip-and-tablet item with opening stock, finds it by barcode, edits it and reads its ledger', async () => {
    const name = 'E2E Cetirizine 10mg';
    const barcode = '8901234500017';
    await page.goto(`${server.url}/inventory/items`);
    await page.getByTestId('items-table').waitFor();

    await page.getByTestId('items-add').click();
    const drawer = page.getByTestId('item-drawer');
    await page.getByTestId('item-name').fill(name);
    await page.getByTestId('item-barcode').fill(barcode);
    await pick('item-unit-0', 'Tablet');
    await page.getByTestId('item-add-unit').click();
    await pick('item-unit-1', 'Strip');
    await page.locator('[data-testid="item-unit-rate-1"] input').fill('10');

    // No warehouse yet: refused, and the drawer shows the tab holding the error.
    await page.getByTestId('item-save').click();
    await page.getByText('Please fix the errors in the Pricing & Stock tab.').first().waitFor();
    await drawer.getByText('At least one warehouse is required for inventory items').waitFor();

    await page.locator('[data-testid="item-stock-opening"] input').fill('25');
    await page.locator('[data-testid="item-stock-threshold"] input').fill('30');
    await page.getByTestId('item-add-stock').click();
    await page.getByTestId('item-warehouse-row-0').waitFor();
    await page.getByTestId('item-save').click();
    await page.getByText('Item created successfully').first().waitFor();

    await page.getByTestId('items-search').fill(barcode);
    const rows = page.getByTestId('items-table').locator('tbody tr');
    await poll(() => rows.count()).toBe(1);
    const row = rows.first();
    await poll(() => row.textContent()).toContain(name);
    // The server's stock, as the multi-unit text; 25 at or below a threshold of 30 is tinted low.
    await poll(() => row.getByTestId('items-stock').textContent()).toBe('2 STRIP 5 TAB');
    await poll(() => row.getAttribute('class')).toContain('row--low');

    // The POS switch changes at once and comes back when the server refuses.
    const id = /items-row-(\d+)/.exec((await row.getAttribute('class')) ?? '')?.[1];
    const fault = await fetch(`${server.url}/api/__faults`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ fail: { path: `master/items/${id}`, count: 1, status: 500 } }),
    });
    expect(fault.status).toBe(200);
    const posSwitch = row.getByTestId('items-pos-switch');
    await posSwitch.click();
    await page.getByText('Failed to update POS availability').first().waitFor();
    await poll(() => posSwitch.getAttribute('class')).toContain('is-checked');

    await row.getByTestId('items-edit').click();
    await poll(() => page.getByTestId('item-name').inputValue()).toBe(name);
    await page.getByTestId('item-name').fill(`${name} Plus`);
    await page.keyboard.press('Control+s');
    await page.getByText('Item updated successfully').first().waitFor();
    await poll(() => row.textContent()).toContain(`${name} Plus`);

    await row.getByTestId('items-view').click();
    const details = page.getByTestId('item-details');
    await poll(() => details.getByTestId('item-details-stock').textContent()).toContain('2 STRIP 5 TAB');
    const ledger = details.getByTestId('item-transactions').locator('tbody tr');
    await poll(() => ledger.count()).toBe(1);
    await poll(() => ledger.first().textContent()).toContain('+25 TAB');
  });

  it('adjusts the item out in strips, deletes the adjustment and transfers it to the shop', async () => {
    const name = 'E2E Cetirizine 10mg Plus';
    await page.goto(`${server.url}/inventory/stock`);
    await page.getByTestId('stock-table').waitFor();

    const adjust = page.getByTestId('adjustment-drawer');
    await page.getByTestId('stock-adjust').click();
    await choose('adjustment-warehouse', 'Main Godown');
    await choose('adjustment-item', name);
    await poll(() => adjust.getByTestId('adjustment-available').textContent()).toBe(
      'Available: 2 STRIP 5 TAB',
    );
    await adjust.getByText('Stock OUT').click();
    await choose('adjustment-unit', 'Strip');
    await page.getByTestId('adjustment-quantity').locator('input').fill('3');
    await choose('adjustment-reason', 'Damaged');
    await page.getByTestId('adjustment-submit').click();
    await adjust.getByText('Cannot adjust out more than current stock (2 STRIP 5 TAB)').waitFor();
    await page.getByTestId('adjustment-quantity').locator('input').fill('2');
    await page.getByTestId('adjustment-submit').click();
    await page.getByText('Stock adjusted successfully').first().waitFor();

    await page.getByTestId('stock-search').fill('cetirizine');
    const rows = page.getByTestId('stock-table').locator('tbody tr');
    await poll(() => rows.count()).toBe(1);
    await poll(() => rows.first().textContent()).toContain('Stock OUT');
    await poll(() => rows.first().textContent()).toContain('2 STRIP');
    await rows.first().getByTestId('stock-delete').click();
    await page.getByTestId('stock-delete-reason').fill('Counted again');
    await page.getByTestId('stock-delete-confirm').click();
    await page.getByText('Adjustment deleted and stock reversed').first().waitFor();
    await poll(() => rows.first().textContent()).toContain('Deleted');

    // The stock is back, and moves to the shop in one transfer.
    await page.getByTestId('stock-transfer').click();
    const transfer = page.getByTestId('transfer-drawer');
    await choose('transfer-from', 'Main Godown');
    await choose('transfer-to', 'Shop Counter');
    await choose('transfer-item', name);
    await poll(() => transfer.getByTestId('transfer-available').textContent()).toBe(
      'Available: 2 STRIP 5 TAB',
    );
    await page.getByTestId('transfer-quantity').locator('input').fill('5');
    await page.getByTestId('transfer-add').click();
    await page.getByTestId('transfer-submit').filter({ hasText: 'Transfer 1 item' }).click();
    await page.getByText('Stock transferred successfully').first().waitFor();
    await poll(() => rows.count()).toBe(2);
    await poll(() => rows.filter({ hasText: 'Main Godown → Shop Counter' }).count()).toBe(1);
  });

  it("opens a sale from a seeded item's ledger in the document window", async () => {
    await page.goto(`${server.url}/inventory/items`);
    await page.getByTestId('items-search').fill('8900000100000');
    const rows = page.getByTestId('items-table').locator('tbody tr');
    await poll(() => rows.count()).toBe(1);
    await rows.first().getByTestId('items-view').click();
    const ledger = page.getByTestId('item-details').getByTestId('item-transactions');
    await ledger.locator('tr.row--document').first().click();
    const viewer = page.getByTestId('txn-viewer');
    await poll(() => viewer.locator('.txn-head').textContent()).toMatch(/(Sales|POS|Purchase) Invoice/);
    await poll(() => viewer.getByTestId('txn-items').textContent()).toContain('Basmati Rice');
    await viewer.getByTestId('txn-totals').getByText('Grand Total').waitFor();
  });

  it('writes off an expired batch from the Expired Batches tab', async () => {
    const made = await masters.api('POST', 'master/items', {
      name: 'E2E Old Syrup',
      purchase_price: 40,
      warehouse_items: [
        {
          warehouse_id: 1,
          opening_qty: 6,
          batches: [{ batch_number: 'EXP-1', expiry_date: '2020-01-01', quantity: 6 }],
        },
      ],
    });
    expect(made.data.id).toBeGreaterThan(0);

    // The demo's medicines have expired batches of their own; this one is written off alone.
    await page.goto(`${server.url}/inventory/stock?view=expired`);
    const tab = page.getByTestId('batches-expired');
    const count = async () =>
      Number.parseInt((await tab.getByTestId('batches-count').textContent()) ?? '', 10);
    const row = tab.getByTestId('batches-table').locator('tbody tr').filter({ hasText: 'E2E Old Syrup' });
    await row.waitFor();
    const before = await count();
    expect(before).toBeGreaterThan(1);
    await row.getByTestId('batches-write-off').click();
    await page
      .getByText(
        'This will create a stock OUT adjustment for 6 units of "E2E Old Syrup" and zero out the batch.',
      )
      .waitFor();
    await page.getByTestId('confirm-accept').click();
    await page.getByText('E2E Old Syrup batch written off').first().waitFor();
    await poll(count).toBe(before - 1);
    await poll(() => row.count()).toBe(0);
  });

  it("turns a vendor's low item into a purchase order prefill from the replenishment queue", async () => {
    const vendor = (await masters.api('GET', 'master/parties?per_page=1&is_vendor=1')).data.data[0];
    const made = await masters.api('POST', 'master/items', {
      name: 'E2E Low Lentils',
      purchase_price: 80,
      vendor_id: vendor.id,
      warehouse_items: [{ warehouse_id: 1, opening_qty: 4, threshold_qty: 10 }],
    });
    const itemId = made.data.id as number;

    await page.goto(`${server.url}/inventory/replenishment`);
    const card = page.getByTestId(`replenishment-card-${vendor.id}|1`);
    const row = card.locator('tbody tr').filter({ hasText: 'E2E Low Lentils' });
    await poll(() => row.textContent()).toContain('6');
    await row.getByTestId('replenishment-pick').click();
    await card.getByTestId('replenishment-create-po').click();
    await page.waitForURL(/\/purchase\/orders\/create/);
    const prefill = await page.evaluate(
      () =>
        (history.state as { prefillData?: { items: { item_id: number; quantity: number }[] } }).prefillData,
    );
    expect(prefill?.items).toEqual([expect.objectContaining({ item_id: itemId, quantity: 6 })]);
  });
  it("saves an item's preferred vendor, uploads a staged image with the item and generates variants", async () => {
    const made = await masters.api('POST', 'master/items', {
      name: 'E2E Cotton Tee',
      sku: 'E2E-TEE',
      purchase_price: 100,
      inventory_type: 'service',
    });
    const id = made.data.id as number;
    await page.goto(`${server.url}/inventory/items`);
    await page.getByTestId('items-search').fill('E2E Cotton Tee');
    const row = page.getByTestId('items-table').locator('tbody tr').first();
    await poll(() => row.textContent()).toContain('E2E Cotton Tee');
    await row.getByTestId('items-edit').click();
    await poll(() => page.getByTestId('item-name').inputValue()).toBe('E2E Cotton Tee');

    const vendors = page.getByTestId('item-vendors');
    await vendors.getByTestId('item-vendor-add').click();
    await vendors.getByTestId('item-vendor-pick').click();
    await page.locator('.el-select-dropdown:visible .el-select-dropdown__item').first().click();
    await vendors.getByTestId('item-vendor-price').locator('input').fill('92');
    await vendors.getByTestId('item-vendors-save').click();
    await page.getByText('Vendor list updated successfully.').first().waitFor();

    await page.getByTestId('item-tabs').getByText('Additional', { exact: true }).click();
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
      'base64',
    );
    await page
      .getByTestId('item-image-input')
      .setInputFiles({ name: 'tee.png', mimeType: 'image/png', buffer: png });
    await page.getByTestId('item-images').getByText('Not saved yet').waitFor();
    await page.getByTestId('item-save').click();
    await page.getByText('Item updated successfully').first().waitFor();

    const saved = (await masters.api('GET', `master/items/${id}`)).data;
    expect(saved.purchase_price).toBe(92);
    expect(saved.item_vendors).toEqual([expect.objectContaining({ price: 92, is_preferred: true })]);
    expect(saved.images).toEqual([expect.objectContaining({ is_pos_image: true, is_primary: true })]);

    await row.getByTestId('items-view').click();
    const details = page.getByTestId('item-details');
    await details.getByText('Stock & Variants', { exact: true }).click();
    await details.getByTestId('item-variants-generate').click();
    await page.getByTestId('item-variants-attributes').getByText('Size', { exact: false }).click();
    await page.getByTestId('item-variants-generate-confirm').click();
    await page.getByText('Variants generated').first().waitFor();
    await poll(() => details.getByTestId('item-variants-count').textContent()).toBe('4 variants');
  });

  it('previews the barcode labels of a page of items as a PDF', async () => {
    await page.goto(`${server.url}/inventory/items`);
    const rows = page.getByTestId('items-table').locator('tbody tr');
    await poll(() => rows.count()).toBeGreaterThan(1);
    await page.getByTestId('items-print-labels').click();
    const dialog = page.getByTestId('labels-dialog');
    await poll(() => dialog.getByTestId('labels-rows').locator('tbody tr').count()).toBe(await rows.count());
    await dialog.getByText('Label roll / thermal').click();
    await dialog.getByTestId('labels-copies').first().locator('input').fill('2');
    await dialog.getByTestId('labels-preview').click();
    const frame = page.getByTestId('print-preview-dialog').locator('iframe.pdf-frame');
    await frame.waitFor();
    const head = await page.evaluate(
      async (url) => {
        const bytes = await (await fetch(url)).arrayBuffer();
        return new TextDecoder().decode(bytes.slice(0, 5));
      },
      (await frame.getAttribute('src')) ?? '',
    );
    expect(head).toBe('%PDF-');
  });

  it('imports a CSV: a new item, a held SKU skipped, a name match imported new, an error row left out', async () => {
    await masters.api('POST', 'master/items', { name: 'E2E Import Salt', sku: 'E2E-SALT' });
    await page.goto(`${server.url}/inventory/items`);
    await page.getByTestId('items-import').click();
    const drawer = page.getByTestId('import-drawer');
    await drawer.getByText('Import Items').waitFor();
    await page.getByTestId('import-file').setInputFiles({
      name: 'items.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(
        'name,sku,unit,sale_price,warehouse,opening_qty\r\n' +
          'E2E Import Sugar,E2E-SUGAR,PCS,45,Main Godown,20\r\n' +
          'Rock Salt,E2E-SALT,,,,\r\n' +
          'e2e import salt,,,,,\r\n' +
          'E2E Bad Unit,E2E-BAD,Crates,,,\r\n',
      ),
    });
    await poll(() => drawer.getByTestId('import-counts').textContent()).toMatch(
      /New\s*1.*Duplicate\s*1.*Needs review\s*1.*Errors\s*1/s,
    );
    await drawer.getByText("1 row(s) have errors and won't be imported.").waitFor();
    await drawer.getByText('Matched rows (2) — already exist, choose what to do').waitFor();
    const commit = page.getByTestId('import-commit');
    await poll(() => commit.textContent()).toContain('Import 1 record(s)');
    await drawer.getByTestId('import-row-4').getByText('Import new').click();
    await poll(() => commit.textContent()).toContain('Import 2 record(s)');
    await commit.click();
    await drawer.getByText('Imported 2 items.').waitFor();
    await drawer.getByText('1 skipped as duplicates, 1 had errors.').waitFor();
    await page.getByTestId('import-close').click();
    await page.getByTestId('items-search').fill('E2E Import Sugar');
    await poll(() => page.getByTestId('items-table').textContent()).toContain('20');
  });
});
