import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { apiSignIn, launchBrowser, seedSession, startServer, type StandInServer } from './harness';

// The nine small master screens against the stand-in server: each one created, refused by the
// server on a field, edited, given its own action and deleted.
const PASSWORD = 'Demo-pass-2024';
const LONG = 'x'.repeat(256);

let server: StandInServer;
let browser: Browser;
let page: Page;

const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000 });

interface MasterCase {
  path: string;
  testid: string;
  created: string;
  updated: string;
  deleted: string;
  fill: (p: Page, name: string) => Promise<void>;
  /** A value the screen lets through and the server refuses, with the message shown under the field. */
  serverError?: { fill: (p: Page) => Promise<void>; message: string };
  special?: (p: Page, name: string) => Promise<void>;
}

const nameField = (testid: string) => (p: Page, name: string) => p.getByTestId(`${testid}-name`).fill(name);
const longName = (testid: string) => ({
  fill: (p: Page) => p.getByTestId(`${testid}-name`).fill(LONG),
  message: 'Name must not exceed 255 characters',
});
const row = (p: Page, testid: string, name: string) =>
  p.getByTestId(`${testid}-table`).locator('tr', { hasText: name }).first();

const cases: MasterCase[] = [
  {
    path: '/master/taxes',
    testid: 'taxes',
    created: 'Tax created successfully',
    updated: 'Tax updated successfully',
    deleted: 'Tax deleted successfully',
    fill: async (p, name) => {
      await p.getByTestId('taxes-name').fill(name);
      await p.getByTestId('taxes-rate').fill('100');
    },
    serverError: longName('taxes'),
    special: async (p, name) => {
      await row(p, 'taxes', name).getByTestId('taxes-toggle').click();
      await p.getByText('Tax deactivated').first().waitFor();
      await p.getByTestId('taxes-status').click();
      await p.getByRole('option', { name: 'Inactive' }).click();
      await row(p, 'taxes', name).waitFor();
      await p.getByTestId('taxes-clear').click();
    },
  },
  {
    path: '/master/units',
    testid: 'units',
    created: 'Unit created successfully',
    updated: 'Unit updated successfully',
    deleted: 'Unit deleted successfully',
    fill: async (p, name) => {
      // A suggestion fills the symbol and code; "Other" switches to a typed name.
      await p.getByTestId('units-name').fill('quintal');
      await p.locator('.unit-suggestions li', { hasText: 'Quintal' }).click();
      await poll(() => p.getByTestId('units-uqc').inputValue()).toBe('QTL');
      await p.getByTestId('units-name').fill('zz');
      await p.getByTestId('units-other').click();
      await p.getByTestId('units-name').fill(name);
    },
    special: async (p) => {
      // A name already used by another unit is not suggested.
      await p.getByTestId('units-add').click();
      await p.getByTestId('units-name').fill('pieces');
      await p.getByTestId('units-other').waitFor();
      expect(await p.locator('.unit-suggestions li', { hasText: 'Pieces' }).count()).toBe(0);
      await p.getByTestId('units-cancel').click();
    },
  },
  {
    path: '/master/warehouses',
    testid: 'warehouses',
    created: 'Warehouse created successfully',
    updated: 'Warehouse updated successfully',
    deleted: 'Warehouse deleted successfully',
    fill: nameField('warehouses'),
    serverError: longName('warehouses'),
    special: async (p, name) => {
      await row(p, 'warehouses', name).getByTestId('warehouses-deactivate').click();
      await p.getByText('Warehouse deactivated').first().waitFor();
      await row(p, 'warehouses', name).getByText('Inactive').waitFor();
      await row(p, 'warehouses', name).getByTestId('warehouses-activate').click();
      await p.getByText('Warehouse activated').first().waitFor();
    },
  },
  {
    path: '/master/price-categories',
    testid: 'price-categories',
    created: 'Price category created successfully',
    updated: 'Price category updated successfully',
    deleted: 'Price category deleted successfully',
    fill: nameField('price-categories'),
    serverError: longName('price-categories'),
    special: async (p, name) => {
      await row(p, 'price-categories', name).getByTestId('price-categories-set-default').click();
      await p.getByText(`"${name}" is now the POS default price category`).first().waitFor();
      await row(p, 'price-categories', name).getByTestId('price-categories-default').waitFor();
      // Back to Retail, so the new category can be deleted.
      await p.getByTestId('price-categories-clear').click();
      await row(p, 'price-categories', 'Retail').getByTestId('price-categories-set-default').click();
      await row(p, 'price-categories', 'Retail').getByTestId('price-categories-default').waitFor();
      expect(await p.getByTestId('price-categories-default').count()).toBe(1);
    },
  },
  {
    path: '/master/routes',
    testid: 'routes',
    created: 'Route created successfully',
    updated: 'Route updated successfully',
    deleted: 'Route deleted successfully',
    fill: nameField('routes'),
    serverError: longName('routes'),
  },
  {
    path: '/master/transporters',
    testid: 'transporters',
    created: 'Transporter created successfully',
    updated: 'Transporter updated successfully',
    deleted: 'Transporter deleted successfully',
    fill: async (p, name) => {
      await p.getByTestId('transporters-name').fill(name);
      await p.getByTestId('transporters-phone').fill(' 9820000001 ');
      await p.getByTestId('transporters-mode').getByText('Air').click();
    },
    serverError: {
      fill: (p) => p.getByTestId('transporters-gstin').fill('27AAFCS1234K1Z5X'),
      message: 'GSTIN must not exceed 15 characters',
    },
    special: async (p, name) => {
      await row(p, 'transporters', name).getByText('9820000001').waitFor();
    },
  },
  {
    path: '/master/item-categories',
    testid: 'item-categories',
    created: 'Category created successfully',
    updated: 'Category updated successfully',
    deleted: 'Category deleted successfully',
    fill: nameField('item-categories'),
    serverError: longName('item-categories'),
    special: async (p, name) => {
      const png = Buffer.from(
        'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
        'base64',
      );
      await row(p, 'item-categories', name).getByTestId('item-categories-edit').click();
      await p
        .getByTestId('item-categories-image')
        .setInputFiles({ name: 'tile.png', mimeType: 'image/png', buffer: png });
      await p.getByTestId('item-categories-submit').click();
      await p.getByText('Category updated successfully').first().waitFor();
      await poll(() => row(p, 'item-categories', name).locator('img').getAttribute('src')).toMatch(
        /\/storage\/media\/.*\.png$/,
      );
    },
  },
  {
    path: '/master/item-companies',
    testid: 'item-companies',
    created: 'Company created successfully',
    updated: 'Company updated successfully',
    deleted: 'Company deleted successfully',
    fill: nameField('item-companies'),
    serverError: longName('item-companies'),
  },
  {
    path: '/master/variant-attributes',
    testid: 'variant-attributes',
    created: 'Attribute created',
    updated: 'Attribute updated',
    deleted: 'Attribute deleted',
    fill: async (p, name) => {
      await p.getByTestId('variant-attributes-name').fill(name);
      await p.getByTestId('variant-attributes-values').fill('Red, ,Blue,');
    },
    serverError: longName('variant-attributes'),
    special: async (p, name) => {
      await row(p, 'variant-attributes', name).getByText('Red, Blue').waitFor();
    },
  },
];

beforeAll(async () => {
  server = await startServer(['--demo-password', PASSWORD]);
  browser = await launchBrowser();
  const context = await browser.newContext();
  await seedSession(context, await apiSignIn(server, 'owner@demo.test', PASSWORD));
  page = await context.newPage();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('small masters', () => {
  it.each(cases)('$path: create, server field error, edit, its action, delete', async (c) => {
    const name = `E2E ${c.testid}`;
    const renamed = `${name} renamed`;
    await page.goto(`${server.url}${c.path}`);
    await page.getByTestId(`${c.testid}-table`).waitFor();

    await page.getByTestId(`${c.testid}-add`).click();
    await c.fill(page, name);
    await page.getByTestId(`${c.testid}-submit`).click();
    await page.getByText(c.created).first().waitFor();

    if (c.serverError) {
      await page.getByTestId(`${c.testid}-add`).click();
      await c.fill(page, `${name} refused`);
      await c.serverError.fill(page);
      await page.getByTestId(`${c.testid}-submit`).click();
      await page.getByTestId(`${c.testid}-dialog`).getByText(c.serverError.message).waitFor();
      await page.getByTestId(`${c.testid}-cancel`).click();
    }

    await page.getByTestId(`${c.testid}-search`).fill(name);
    await poll(() => page.getByTestId(`${c.testid}-table`).locator('tbody tr').count()).toBe(1);
    await row(page, c.testid, name).getByTestId(`${c.testid}-edit`).click();
    await page.getByTestId(`${c.testid}-name`).fill(renamed);
    await page.getByTestId(`${c.testid}-submit`).click();
    await page.getByText(c.updated).first().waitFor();
    await row(page, c.testid, renamed).waitFor();

    await c.special?.(page, renamed);

    await page.getByTestId(`${c.testid}-search`).fill(renamed);
    await row(page, c.testid, renamed).getByTestId(`${c.testid}-delete`).click();
    await page
      .getByTestId('confirm-dialog')
      .getByText(`'${renamed}'? This action cannot be undone.`)
      .waitFor();
    await page.getByTestId('confirm-accept').click();
    await page.getByText(c.deleted).first().waitFor();
    await poll(() => page.getByTestId(`${c.testid}-table`).locator('tr', { hasText: renamed }).count()).toBe(
      0,
    );
  });
});
