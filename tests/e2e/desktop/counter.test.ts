import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Desktop } from './harness';
import type { Keyring } from './keyring';
import {
  posInvoiceNumbers,
  type StandIn,
  startSignedInDesktop,
  stopSignedInDesktop,
  waitForStore,
} from './offlineSupport';

// The counter in the desktop host: billing through an outage and through a lost answer, every
// sale reaching the server exactly once.
const COUNTS = `return window.__TULVAR_TEST__.SalesOutbox.counts;`;
const DRAIN = `await window.__TULVAR_TEST__.SalesOutbox.drain(); return window.__TULVAR_TEST__.SalesOutbox.counts;`;
const LIST = `return await window.__TULVAR_TEST__.SalesOutbox.list(['pending', 'failed', 'synced']);`;
const text = (testid: string) =>
  `const e = document.querySelector('[data-testid="${testid}"]'); return e && e.offsetParent ? e.textContent.trim() : '';`;

describe('counter on the desktop', () => {
  let keyring: Keyring;
  let server: StandIn;
  let app: Desktop;

  beforeAll(async () => {
    ({ keyring, server, app } = await startSignedInDesktop());
    await waitForStore(app);
    await app.open('/pos');
    await app.waitFor(`return !!document.querySelector('[data-testid="pos-card"]')`, 30_000);
  }, 600_000);

  afterAll(() => stopSignedInDesktop({ app, server, keyring }));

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
    return ref;
  }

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
});
