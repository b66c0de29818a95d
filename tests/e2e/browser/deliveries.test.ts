import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { apiSignIn, launchBrowser, seedSession, startServer, type StandInServer } from './harness';

// The Deliveries screen against the stand-in's demo deliveries: one fails with a reason in its
// drawer, is returned, reverted to failed, then assigned again and re-dispatched from the list;
// a selection of assigned and unassigned deliveries assigns only the unassigned ones.
const PASSWORD = 'Demo-pass-2024';
let server: StandInServer;
let browser: Browser;
let page: Page;
let token = '';

type Delivery = {
  id: number;
  status: string;
  invoice_number: string;
  assigned_to: { id: number; name: string } | null;
  failed_reason: string | null;
  failed_at: string | null;
  returned_at: string | null;
};
const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000 });
async function api(path: string) {
  const r = await fetch(`${server.url}/api/${path}`, { headers: { Authorization: `Bearer ${token}` } });
  return (await r.json()).data;
}
const one = (id: number): Promise<Delivery> => api(`deliveries/${id}`);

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

const rowOf = (number: string): Locator =>
  page.getByTestId('deliveries-table').locator('tbody tr', { hasText: number });
async function pick(select: Locator, label: string | RegExp): Promise<void> {
  await select.click();
  await page
    .locator('.el-select-dropdown:visible .el-select-dropdown__item', { hasText: label })
    .first()
    .click();
}
async function drawerMove(group: string, label: string): Promise<void> {
  const drawer = page.getByTestId('delivery-drawer');
  await drawer.getByTestId(group).getByText(label, { exact: true }).click();
  await drawer.getByTestId('delivery-confirm').click();
}

describe('deliveries', () => {
  it('fails a delivery with a reason, reverts its return and dispatches it again', async () => {
    const all: Delivery[] = (await api('deliveries?per_page=100')).data;
    const target = all.find((d) => d.status === 'dispatched' && d.assigned_to)!;
    expect(target).toBeTruthy();

    await page.goto(`${server.url}/deliveries`);
    const row = rowOf(target.invoice_number);
    await poll(() => row.count()).toBe(1);
    await row.getByTestId('deliveries-details').click();
    const drawer = page.getByTestId('delivery-drawer');

    // "Confirm" waits for the reason of a failure.
    await drawer.getByTestId('delivery-moves').getByText('Failed', { exact: true }).click();
    await expect(drawer.getByTestId('delivery-confirm').isDisabled()).resolves.toBe(true);
    await pick(drawer.getByTestId('delivery-failed-reason'), 'Not Home');
    await drawer.getByTestId('delivery-confirm').click();
    await poll(() => drawer.getByTestId('delivery-failure').textContent()).toContain('Failed: Not Home');
    await poll(async () => (await one(target.id)).failed_reason).toBe('not_home');

    await drawerMove('delivery-moves', 'Returned');
    await poll(async () => (await one(target.id)).status).toBe('returned');
    await drawerMove('delivery-revert', '↩ Failed');
    await poll(async () => (await one(target.id)).status).toBe('failed');
    await poll(() => drawer.getByTestId('delivery-failure').textContent()).toContain('Failed: Not Home');
    await page.keyboard.press('Escape');

    // From the list: a new attempt, then out again. "Failed" is never offered inline.
    await poll(() => row.getByTestId('deliveries-status').textContent()).toContain('Failed');
    await row.getByTestId('deliveries-status').click();
    const offered = await page
      .locator('.el-select-dropdown:visible .el-select-dropdown__item')
      .allTextContents();
    expect(offered.map((t) => t.trim())).toEqual(['Failed', 'Returned', 'Assigned']);
    await page
      .locator('.el-select-dropdown:visible .el-select-dropdown__item', { hasText: /^Assigned$/ })
      .click();
    await poll(async () => (await one(target.id)).status).toBe('assigned');
    await poll(() => row.getByTestId('deliveries-status').textContent()).toContain('Assigned');
    await pick(row.getByTestId('deliveries-status'), /^Dispatched$/);
    await poll(async () => (await one(target.id)).status).toBe('dispatched');
    const after = await one(target.id);
    expect(after.failed_reason).toBeNull();
    expect(after.returned_at).toBeNull();
    expect(after.failed_at).not.toBeNull();
  });

  it('assigns only the unassigned deliveries of a mixed selection', async () => {
    const all: Delivery[] = (await api('deliveries?per_page=100')).data;
    const free = all.filter((d) => !d.assigned_to).slice(0, 2);
    const taken = all.find((d) => d.assigned_to && d.assigned_to.name !== 'Van Driver')!;
    expect(free).toHaveLength(2);

    await page.goto(`${server.url}/deliveries`);
    for (const d of [...free, taken]) {
      await poll(() => rowOf(d.invoice_number).count()).toBe(1);
      await rowOf(d.invoice_number).locator('.el-checkbox').click();
    }
    const assign = page.getByTestId('deliveries-assign');
    await poll(() => assign.textContent()).toContain('Assign 2');
    await assign.click();
    const dialog = page.getByTestId('deliveries-bulk-assign');
    await expect(dialog.getByTestId('deliveries-bulk-confirm').isDisabled()).resolves.toBe(true);
    await pick(dialog.getByTestId('deliveries-bulk-agent'), 'Van Driver');
    await dialog.getByTestId('deliveries-bulk-confirm').click();
    await poll(() => page.locator('.el-notification', { hasText: '2 assigned' }).count()).toBeGreaterThan(0);

    for (const d of free) {
      const now = await one(d.id);
      expect([now.status, now.assigned_to?.name]).toEqual(['assigned', 'Van Driver']);
    }
    expect((await one(taken.id)).assigned_to).toEqual(taken.assigned_to);
    // The selection is cleared with the reload.
    await poll(() => assign.count()).toBe(0);
  });
});
