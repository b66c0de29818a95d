import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCupsd, startSocketPrinter, type Cupsd, type SocketPrinter } from './cupsd';
import type { Desktop } from './harness';
import type { Keyring } from './keyring';
import {
  hostPid,
  posInvoiceNumbers,
  type StandIn,
  startSignedInDesktop,
  stopSignedInDesktop,
  waitForStore,
} from './offlineSupport';

// The counter in the desktop host: billing through an outage and through a lost answer, the slip
// printed through a CUPS raw queue, a kill of the host after an offline sale, and "Invoice later",
// every sale reaching the server exactly once.
const COUNTS = `return window.__TULVAR_TEST__.SalesOutbox.counts;`;
const DRAIN = `await window.__TULVAR_TEST__.SalesOutbox.drain(); return window.__TULVAR_TEST__.SalesOutbox.counts;`;
const LIST = `return await window.__TULVAR_TEST__.SalesOutbox.list(['pending', 'failed', 'synced']);`;
const text = (testid: string) =>
  `const e = document.querySelector('[data-testid="${testid}"]'); return e && e.offsetParent ? e.textContent.trim() : '';`;

describe('counter on the desktop', () => {
  let keyring: Keyring;
  let server: StandIn;
  let app: Desktop;
  let cups: Cupsd;
  let printer: SocketPrinter;

  async function openCounter(): Promise<void> {
    await waitForStore(app);
    await app.open('/pos');
    await app.waitFor(`return !!document.querySelector('[data-testid="pos-card"]')`, 30_000);
  }

  beforeAll(async () => {
    printer = await startSocketPrinter();
    cups = await startCupsd();
    cups.lpadmin(['-p', 'Receipt', '-E', '-v', `socket://127.0.0.1:${printer.port}`, '-m', 'raw']);
    ({ keyring, server, app } = await startSignedInDesktop(120_000, cups.env));
    await openCounter();
  }, 600_000);

  afterAll(async () => {
    await stopSignedInDesktop({ app, server, keyring });
    await cups?.stop();
    printer?.close();
  });

  const offline = () =>
    app.waitFor(
      `return ${JSON.stringify(['outage', 'offline'])}.includes(window.__TULVAR_TEST__.connection().state)`,
      60_000,
    );
  const up = () => app.waitFor(`return window.__TULVAR_TEST__.connection().state === 'up'`, 60_000);
  const added = async (before: string[]) =>
    (await posInvoiceNumbers(server)).filter((n) => !before.includes(n));

  async function addAndPay(): Promise<void> {
    await app.click(await app.find('[data-testid="pos-card"]'));
    await app.waitFor(`return document.querySelectorAll('[data-testid="pos-cart-line"]').length > 0`);
    await app.click(await app.find('[data-testid="pos-pay-now"]'));
    await app.waitFor(`return !!document.querySelector('[data-testid="pos-pay-fill-0"]:not([disabled])')`);
    await app.click(await app.find('[data-testid="pos-pay-fill-0"]'));
  }

  async function complete(): Promise<string> {
    await app.click(await app.find('[data-testid="pos-complete"]'));
    await app.waitFor(text('pos-success-ref'), 30_000);
    const ref = await app.execute<string>(text('pos-success-ref'));
    await app.click(await app.find('[data-testid="pos-new-sale"]'));
    await overlaysGone();
    return ref;
  }

  // A closing dialog's overlay takes clicks until it has faded out.
  const overlaysGone = () =>
    app.waitFor(
      `return [...document.querySelectorAll('.el-overlay')].every((o) => getComputedStyle(o).display === 'none')`,
    );

  it('during an outage a sale is saved on the device with an OFF- reference and sent once on return', async () => {
    const before = await posInvoiceNumbers(server);
    await server.faults({ outage: 502 });
    await app.waitFor(
      `return ${JSON.stringify(['outage', 'offline'])}.includes(window.__TULVAR_TEST__.connection().state)`,
      60_000,
    );
    await addAndPay();
    const ref = await complete();
    expect(ref).toMatch(/^OFF-[0-9A-F]{6}$/);
    await app.findByText('Saved (offline)');
    expect(await app.execute(COUNTS)).toMatchObject({ pending: 1 });

    await server.faults({ reset: true });
    await app.waitFor(`return window.__TULVAR_TEST__.connection().state === 'up'`, 60_000);
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 60_000);
    const added = (await posInvoiceNumbers(server)).filter((n) => !before.includes(n));
    expect(added).toHaveLength(1);
    const rows =
      await app.executeAsync<{ serverInvoiceId: string; payload: { slip: { reference: string } } }[]>(LIST);
    expect(rows.find((r) => r.payload.slip.reference === ref)?.serverInvoiceId).toBe(added[0]);
  });

  it('after a lost answer the next press goes with the same key: exactly one invoice', async () => {
    const before = await posInvoiceNumbers(server);
    await addAndPay();
    await server.faults({ drop_answer: { path: 'sales/pos-invoices', count: 1 } });
    await app.click(await app.find('[data-testid="pos-complete"]'));
    await app.findByText('Error');
    // The server booked it; the device does not know.
    expect((await posInvoiceNumbers(server)).filter((n) => !before.includes(n))).toHaveLength(1);
    const ref = await complete();
    await app.executeAsync(DRAIN);
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 60_000);
    const added = (await posInvoiceNumbers(server)).filter((n) => !before.includes(n));
    expect(added).toHaveLength(1);
    // Sent again online, or queued after the outage the lost answer raised: either way the same booking.
    if (ref.startsWith('OFF-')) {
      const rows =
        await app.executeAsync<{ serverInvoiceId: string; payload: { slip: { reference: string } } }[]>(LIST);
      expect(rows.find((r) => r.payload.slip.reference === ref)?.serverInvoiceId).toBe(added[0]);
    } else {
      expect(ref).toBe(added[0]);
    }
    await app.waitFor(`return window.__TULVAR_TEST__.connection().state === 'up'`, 60_000);
  });

  it('prints an offline sale\'s slip through the CUPS raw queue connected in the "Receipt Printer" dialog, silent, 58 mm', async () => {
    await app.click(await app.find('[data-testid="pos-printer"]'));
    await app.waitFor(
      `const b = document.querySelector('[data-testid="pos-printer-connect"]'); return !!b && !b.disabled`,
      15_000,
    );
    await app.click(await app.find('[data-testid="pos-printer-connect"]'));
    await app.waitFor(`return document.body.innerText.includes('Connected · Receipt')`, 15_000);
    await app.click(await app.find('[data-testid="pos-printer-58"]'));
    if ((await app.execute(`return localStorage.getItem('pos_print_silent')`)) !== '1')
      await app.click(await app.find('[data-testid="pos-printer-silent"]'));
    await app.waitFor(`return localStorage.getItem('pos_print_silent') === '1'`);
    await app.execute(
      `document.querySelector('[data-testid="pos-printer-dialog"]').closest('.el-dialog').querySelector('.el-dialog__headerbtn').click()`,
    );

    await server.faults({ outage: 502 });
    await offline();
    await addAndPay();
    await app.click(await app.find('[data-testid="pos-complete"]'));
    await app.waitFor(text('pos-success-ref'), 30_000);
    const ref = await app.execute<string>(text('pos-success-ref'));
    await app.click(await app.find('[data-testid="pos-print-thermal"]'));
    await printer.firstJob();
    await app.click(await app.find('[data-testid="pos-new-sale"]'));
    await overlaysGone();
    expect(printer.jobs).toHaveLength(1);
    const bytes = printer.jobs[0]!;
    // Reset first, the feed and cut last; the slip is the device's own, with its OFF- reference.
    expect([...bytes.subarray(0, 2)]).toEqual([27, 64]);
    expect([...bytes.subarray(bytes.length - 6)]).toEqual([10, 10, 10, 29, 86, 1]);
    const textOf = bytes.toString('latin1');
    expect(textOf).toContain(ref);
    // 58 mm paper: 32 columns.
    expect(textOf).toContain(`\n${'-'.repeat(32)}\n`);
    expect(textOf).not.toContain('-'.repeat(33));
    await server.faults({ reset: true });
    await up();
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 60_000);
  });

  it('after a kill of the host, the offline sale and a held order are still there; the sale is sent once', async () => {
    const before = await posInvoiceNumbers(server);
    await server.faults({ outage: 502 });
    await offline();
    await addAndPay();
    const ref = await complete();
    expect(ref).toMatch(/^OFF-/);
    await app.click(await app.find('[data-testid="pos-card"]'));
    await app.waitFor(`return document.querySelectorAll('[data-testid="pos-cart-line"]').length > 0`);
    await app.click(await app.find('[data-testid="pos-hold"]'));
    await app.waitFor(`return JSON.parse(localStorage.getItem('pos_drafts') ?? '[]').length === 1`);

    process.kill(hostPid(app)!, 'SIGKILL');
    app = await app.restart();
    await app.setScriptTimeout(120_000);
    await openCounter();
    expect(await app.execute(`return JSON.parse(localStorage.getItem('pos_drafts') ?? '[]').length`)).toBe(1);
    const rows = await app.executeAsync<{ status: string; payload: { slip: { reference: string } } }[]>(LIST);
    expect(rows.find((r) => r.payload.slip.reference === ref)?.status).toBe('pending');

    await server.faults({ reset: true });
    await up();
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 60_000);
    expect(await added(before)).toHaveLength(1);
    await app.execute(`localStorage.removeItem('pos_drafts')`);
  });

  it('"Invoice later": a sale waits on the device until "Sync now", and Day Close numbers it once', async () => {
    await server.faults({ reset: true });
    await up();
    const before = await posInvoiceNumbers(server);
    const drafts = async () => (await server.get('sales/pos-invoices/drafts')).data.length as number;
    const draftsBefore = await drafts();
    await app.executeAsync(`await window.__TULVAR_TEST__.SalesOutbox.setPaused(true); return null;`);
    await openCounter();
    await addAndPay();
    const ref = await complete();
    expect(ref).toMatch(/^OFF-/);
    await app.findByText('Saved — invoice later');
    expect(await app.execute(COUNTS)).toMatchObject({ pending: 1 });
    expect(await drafts()).toBe(draftsBefore);

    await app.click(await app.find('[data-testid="pos-sync-now"]'));
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 60_000);
    expect(await drafts()).toBe(draftsBefore + 1);
    expect(await added(before)).toEqual([]);

    await app.open('/pos/day-close');
    await app.waitFor(
      `const b = document.querySelector('[data-testid="day-close-convert-all"]'); return !!b && !b.disabled`,
      30_000,
    );
    // The header's notices may still cover the button: press it in the page.
    await app.execute(`document.querySelector('[data-testid="day-close-convert-all"]').click()`);
    await expect.poll(drafts, { timeout: 30_000 }).toBe(0);
    expect(await added(before)).toHaveLength(draftsBefore + 1);
    await app.executeAsync(`await window.__TULVAR_TEST__.SalesOutbox.setPaused(false); return null;`);
  });
});
