import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { slipEscPos, type FullSlip } from '../../../client/pages/sales/pos/slip';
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
// printed through a CUPS raw queue (and previewed once the queue is gone), a kill of the host
// after an offline sale, and "Invoice later" with a refused sale corrected at the counter, every
// sale reaching the server exactly once and moving stock only when invoiced.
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
    // Byte for byte the slip the device built from its own record of the sale.
    const queued = await app.executeAsync<{ payload: { slip: FullSlip } }[]>(LIST);
    const slip = queued.find((r) => r.payload.slip.reference === ref)!.payload.slip;
    expect(Buffer.from(slipEscPos(slip, 32)).equals(bytes)).toBe(true);
    await server.faults({ reset: true });
    await up();
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 60_000);
  });

  it('after a kill of the host, the offline sale and a held order are still there, the sale is sent once, and with the queue gone the slip is previewed', async () => {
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

    // With the queue gone, "Print Thermal" falls back to the preview of the slip.
    cups.lpadmin(['-x', 'Receipt']);
    const jobs = printer.jobs.length;
    await addAndPay();
    await app.click(await app.find('[data-testid="pos-complete"]'));
    await app.waitFor(text('pos-success-ref'), 30_000);
    const shown = await app.execute<string>(text('pos-success-ref'));
    await app.click(await app.find('[data-testid="pos-print-thermal"]'));
    await app.waitFor(
      `const f = document.querySelector('[data-testid="preview-frame"]');
       return !!f && f.offsetParent !== null && (f.getAttribute('srcdoc') || '').includes(${JSON.stringify(shown)});`,
      30_000,
    );
    expect(printer.jobs.length).toBe(jobs);
    await app.execute(
      `document.querySelector('[data-testid="print-preview-dialog"]').closest('.el-dialog').querySelector('.el-dialog__headerbtn').click()`,
    );
    await app.waitFor(`return document.querySelector('[data-testid="preview-frame"]')?.offsetParent == null`);
    await app.click(await app.find('[data-testid="pos-new-sale"]'));
    await overlaysGone();
  }, 180_000);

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
    const rows = await app.executeAsync<
      {
        localId: string;
        idempotencyKey: string;
        payload: { slip: FullSlip; invoice: { items: { item_id: number }[] } };
      }[]
    >(LIST);
    const sale = rows.find((r) => r.payload.slip.reference === ref)!;
    const itemId = sale.payload.invoice.items[0]!.item_id;
    const stock = async () => Number((await server.get(`master/items/${itemId}`)).data.total_stock);
    const stockBefore = await stock();

    // The server refuses the sale once (422): it waits as failed, is corrected through the
    // counter's edit entry and goes with its own key.
    await server.faults({ fail: { path: 'sales/pos-invoices', count: 1, status: 422 } });
    await app.click(await app.find('[data-testid="pos-sync-now"]'));
    await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.failed === 1`, 60_000);
    expect(await drafts()).toBe(draftsBefore);
    await app.open(`/pos?hold_edit=${encodeURIComponent(sale.localId)}`);
    await app.waitFor(
      `return document.querySelectorAll('[data-testid="pos-cart-line"]').length === 1`,
      30_000,
    );
    await app.click(await app.find('[data-testid="pos-pay-now"]'));
    await app.waitFor(`return !!document.querySelector('[data-testid="pos-pay-fill-0"]:not([disabled])')`);
    await app.click(await app.find('[data-testid="pos-pay-fill-0"]'));
    expect(await complete()).toBe(ref);
    const edited = (
      await app.executeAsync<{ localId: string; idempotencyKey: string; status: string }[]>(LIST)
    ).find((r) => r.localId === sale.localId)!;
    expect(edited).toMatchObject({ status: 'pending', idempotencyKey: sale.idempotencyKey });

    await app.click(await app.find('[data-testid="pos-sync-now"]'));
    await app.waitFor(
      `const c = window.__TULVAR_TEST__.SalesOutbox.counts; return c.pending === 0 && c.failed === 0`,
      60_000,
    );
    expect(await drafts()).toBe(draftsBefore + 1);
    expect(await added(before)).toEqual([]);
    // An uninvoiced sale moves no stock until it is invoiced.
    expect(await stock()).toBe(stockBefore);

    await app.open('/pos/day-close');
    await app.waitFor(
      `const b = document.querySelector('[data-testid="day-close-convert-all"]'); return !!b && !b.disabled`,
      30_000,
    );
    // The header's notices may still cover the button: press it in the page.
    await app.execute(`document.querySelector('[data-testid="day-close-convert-all"]').click()`);
    await expect.poll(drafts, { timeout: 30_000 }).toBe(0);
    expect(await added(before)).toHaveLength(draftsBefore + 1);
    expect(await stock()).toBeLessThan(stockBefore);
    await app.executeAsync(`await window.__TULVAR_TEST__.SalesOutbox.setPaused(false); return null;`);
  });
});
