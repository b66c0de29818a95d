import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, startCounter, type Counter } from './counterSupport';
import type { ApiSession, StandInServer } from './harness';

// Shifts against the stand-in: the "Point of Sale" settings tab, a window and roster built on the
// Shift Schedule screen, the counter's amber strip and lock from the real schedule context as the
// clock passes the window's end, and a manager force-closing an open shift.
let counter: Counter;
let server: StandInServer;
let owner: ApiSession;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const api = (method: string, path: string, body?: unknown): Promise<any> => counter.api(method, path, body);
const pageAs = (session: ApiSession, time?: number) => counter.pageAs(session, time);

beforeAll(async () => {
  counter = await startCounter();
  ({ server, owner } = counter);
});

afterAll(() => counter?.stop());

describe('shifts', () => {
  let page: Page;

  it('turns on cash shifts and schedule enforcement from the "Point of Sale" tab', async () => {
    page = await pageAs(owner);
    await page.goto(`${server.url}/settings/general?tab=pos&keep=1`);
    await page.getByTestId('pos-settings-tab').waitFor();
    await page.getByTestId('pos-shift-mode').click();
    await page.getByTestId('pos-schedule-enforced').click();
    await page.getByTestId('pos-settings-save').click();
    await page.getByText('POS settings saved').waitFor();
    const { data } = await api('GET', 'admin/settings/pos');
    expect(data).toMatchObject({ shift_mode: true, shift_schedule_enforced: true, cash_count_mode: 'blind' });
    // Choosing a tab keeps the address's other keys; the old "system" name opens "General".
    await page.getByRole('tab', { name: 'General', exact: true }).click();
    await page.waitForURL(/tab=general/);
    expect(page.url()).toContain('keep=1');
    await page.goto(`${server.url}/settings/general?tab=system`);
    await poll(() => page.locator('.el-tabs__item.is-active').textContent()).toBe('General');
  });

  it('builds a window and rosters the cashier every day; a rostered window cannot be deleted', async () => {
    await page.goto(`${server.url}/hr/shift-schedule`);
    await page.getByTestId('add-window').click();
    await page.getByTestId('window-form').getByPlaceholder('e.g. Morning').fill('Day');
    await page.getByTestId('save-window').click();
    await page.getByText('Shift window saved').waitFor();
    await page.getByTestId('windows-table').getByText('09:00 – 18:00').waitFor();

    await page.getByRole('tab', { name: 'Roster' }).click();
    await page.getByTestId('assign-shift').click();
    const form = page.getByTestId('assignment-form');
    await form.locator('.el-select').nth(0).click();
    await page.getByRole('option', { name: 'Counter Cashier' }).click();
    await form.locator('.el-select').nth(1).click();
    await page.getByRole('option', { name: 'Day (09:00 – 18:00)' }).click();
    await form.getByText('Sun', { exact: true }).click();
    await form.getByText('Sat', { exact: true }).click();
    await page.getByTestId('save-assignment').click();
    await page.getByText('Assignment saved').waitFor();
    const row = page.getByTestId('roster-table').locator('.el-table__row').first();
    await poll(() => row.textContent()).toMatch(
      /Counter Cashier.*Day · 09:00–18:00.*Sun, Mon, Tue, Wed, Thu, Fri, Sat.*Always/,
    );

    await page.getByRole('tab', { name: 'Shift Windows' }).click();
    await page.getByTestId('windows-table').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('button', { name: 'Delete', exact: true }).last().click();
    await page.getByText('Could not delete').waitFor();
  });

  it('warns the cashier before the window ends, then locks billing as the clock passes it', async () => {
    // Today at 17:52 in the tenant's zone (India, UTC+05:30), on both clocks.
    const now = Date.now();
    const istMidnight = Math.floor((now + 330 * 60_000) / 86_400_000) * 86_400_000 - 330 * 60_000;
    const at1752 = istMidnight + (17 * 60 + 52) * 60_000;
    const cashier = await counter.signIn('cashier@demo.test');
    await api('POST', '__faults', { clock_offset_seconds: Math.round((at1752 - now) / 1000) });
    try {
      const pos = await pageAs(cashier, at1752);
      await pos.goto(`${server.url}/pos`);
      await pos.getByTestId('pos-card').first().waitFor({ timeout: 30_000 });
      await poll(() => pos.getByTestId('pos-shift-strip').textContent()).toContain(
        'Shift ends in 8m — wrap up and count your drawer.',
      );
      await pos.clock.fastForward('09:00');
      await poll(() => pos.getByTestId('pos-shift-strip').textContent()).toContain(
        'Shift window ended — count your cash and close the shift.',
      );
      await pos.getByTestId('pos-card').first().click();
      await pos.getByText('Count your cash and close the shift to continue billing.').waitFor();
      expect(await pos.getByTestId('pos-cart-line').count()).toBe(0);
    } finally {
      await api('POST', '__faults', { reset: true });
    }
  });

  it("force-closes the cashier's open shift; the Z-report shows the handover and the variance", async () => {
    const opened = await api('POST', '__faults', {
      pos_shift: {
        email: 'cashier@demo.test',
        opening_float: 500,
        device_label: 'Counter 2',
        cash_movements: [{ type: 'pay_out', reason: 'Tea', amount: 40 }],
      },
    });
    expect(opened.data.pos_shift.status).toBe('open');
    await page.goto(`${server.url}/pos/shifts`);
    await poll(() => page.getByTestId('shifts-open').textContent()).toBe('1');
    await page.getByTestId('force-close').click();
    await page.getByText("Closing Counter Cashier's open shift on your behalf").waitFor();
    await page.getByTestId('force-close-counted').locator('input').fill('470');
    await page.getByPlaceholder('Why is this being force-closed?').fill('  Went home  ');
    await page.getByTestId('force-close-send').click();
    await page.getByText("Closed Counter Cashier's shift.").waitFor();
    await poll(() => page.getByTestId('shifts-open').textContent()).toBe('0');
    await poll(() => page.getByTestId('shifts-variance').textContent()).toBe('₹10.00');

    await page.getByTestId('shifts-table').locator('.el-table__row').first().click();
    const z = page.getByTestId('z-cash');
    await poll(() => z.textContent()).toMatch(
      /Expected cash₹460\.00.*Counted cash₹470\.00.*Variance\s*₹10\.00/,
    );
    await page.getByText('Pay-out · Tea').waitFor();
    await page.getByText('Demo Owner (handover)').waitFor();
    const shift = await api('GET', `sales/pos/shifts/${opened.data.pos_shift.id}`);
    expect(shift.data).toMatchObject({
      status: 'closed',
      variance: 10,
      note: 'Went home',
      is_handover: true,
    });
  });
});
