import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiSignIn, startServer, type StandInServer } from '../browser/harness';
import { startCupsd, startSocketPrinter, type Cupsd, type SocketPrinter } from './cupsd';
import { startDesktop, type Desktop } from './harness';
import { startKeyring, type Keyring } from './keyring';

// The printer settings screen in the real host: the computer's queues through CUPS, connecting
// one, and the test slip's bytes arriving at a raw socket queue.
const PASSWORD = 'desktop-print-pass-1';

describe('receipt printer set-up on the desktop', () => {
  let server: StandInServer;
  let keyring: Keyring;
  let cups: Cupsd;
  let app: Desktop;
  let printer: SocketPrinter;

  beforeAll(async () => {
    printer = await startSocketPrinter();
    server = await startServer(['--demo-password', PASSWORD]);
    keyring = await startKeyring();
    cups = await startCupsd();
    app = await startDesktop({
      env: { ...keyring.env, ...cups.env, TULVAR_API_BASE_URL: `${server.url}/api` },
    });
    await app.open('/');
    await app.seedSession(await apiSignIn(server, 'owner@demo.test', PASSWORD));
  });

  afterAll(async () => {
    await app?.stop();
    await cups?.stop();
    await keyring?.stop();
    await server?.stop();
    printer?.close();
  });

  const shown = (testId: string) =>
    app.waitFor<boolean>(`return !!document.querySelector('[data-testid="${testId}"]')`, 15_000);
  const text = (testId: string) =>
    app.execute<string>(
      `return document.querySelector('[data-testid="${testId}"]')?.textContent?.trim() ?? ''`,
    );

  it('with no printer installed, says so', async () => {
    await app.open('/settings/printer');
    await shown('printer-empty');
    // A connection without a chosen name asks the host for its default printer.
    await app.execute(
      `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('receiptPrinter').connectNative()`,
    );
    await shown('printer-error');
    expect(await text('printer-error')).toBe(
      'No printer is installed on this computer. Add your receipt printer in the system settings, then try again.',
    );
    expect(await text('printer-badge')).toBe('Not connected');
  });

  it('lists the queue, connects it, and prints exactly the test slip', async () => {
    cups.lpadmin(['-p', 'Receipt', '-E', '-v', `socket://127.0.0.1:${printer.port}`, '-m', 'raw']);
    await app.click(await app.find('[data-testid="printer-refresh"]'));
    await app.waitFor<boolean>(
      `return document.querySelector('[data-testid="printer-select"]')?.closest('.el-select')?.textContent?.includes('Receipt')`,
      15_000,
    );
    await app.click(await app.find('[data-testid="printer-connect"]'));
    await shown('printer-device');
    expect(await text('printer-device')).toBe('Receipt');
    await app.waitFor<boolean>(
      `return document.querySelector('[data-testid="printer-badge"]')?.textContent?.trim() === 'Connected'`,
      5_000,
    );

    await app.click(await app.find('[data-testid="printer-test"]'));
    await app.findByText('A test slip was sent to the printer.');
    await printer.firstJob();
    expect(printer.jobs).toHaveLength(1);

    const bytes = printer.jobs[0]!;
    const head = Buffer.from([27, 64, 27, 97, 1, ...Buffer.from('Tulvar ERP'), 10, 27, 97, 0]);
    const line2 = Buffer.from('Printer test successful\n');
    const tail = Buffer.from([...Buffer.from('Paper: 80mm\n'), 10, 10, 10, 29, 86, 0]);
    expect(bytes.subarray(0, head.length)).toEqual(head);
    expect(bytes.subarray(head.length, head.length + line2.length)).toEqual(line2);
    expect(bytes.subarray(bytes.length - tail.length)).toEqual(tail);
    // Between them: the date and time as the page formats it, on one line.
    const date = bytes.subarray(head.length + line2.length, bytes.length - tail.length).toString('latin1');
    expect(date).toMatch(/^[^\n]*\d[^\n]*\n$/);
    expect(await app.execute('return localStorage.getItem("pos_print_silent")')).toBe('1');
  });
});
