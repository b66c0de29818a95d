import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './harness';
import { startCupsd, startSocketPrinter, type Cupsd, type SocketPrinter } from './cupsd';

// Printing and document output through the real host, with a private cupsd whose raw queue
// points at a listener here.
describe('printing and document output', () => {
  let app: Desktop;
  let cups: Cupsd;
  let printer: SocketPrinter;

  beforeAll(async () => {
    printer = await startSocketPrinter();
    cups = await startCupsd();
    cups.lpadmin(['-p', 'Receipt', '-E', '-v', `socket://127.0.0.1:${printer.port}`, '-m', 'raw']);
    app = await startDesktop({ env: cups.env });
    await app.open('/');
    await app.findByText('Tulvar ERP');
  });

  afterAll(async () => {
    await app?.stop();
    await cups?.stop();
    printer?.close();
  });

  it('sends every byte value to the queue unchanged, in the packed form the page uses', async () => {
    const payload = Array.from({ length: 4096 }, (_, i) => i % 256);
    const r = await app.executeAsync<{ printers: unknown; print: unknown }>(`
      const data = Array.from({ length: 4096 }, (_, i) => i % 256);
      return {
        printers: await window.__TULVAR__.invoke('printer_list', {}),
        print: await window.__TULVAR__.invoke('printer_print_raw', { printer: 'Receipt', data }),
      };`);
    expect(r).toEqual({ printers: [{ name: 'Receipt', isDefault: false }], print: null });
    await printer.firstJob();
    expect(printer.jobs).toHaveLength(1);
    expect([...printer.jobs[0]!]).toEqual(payload);
  });

  it('opens one preview window and moves it to the next route', async () => {
    // The preview's web view is under automation too: read its address through WebDriver.
    const previewUrl = async () => {
      const main = await app.windowHandle();
      const other = (await app.windowHandles()).find((h) => h !== main);
      if (!other) return '';
      await app.switchToWindow(other);
      const url = await app.url();
      await app.switchToWindow(main);
      return url;
    };
    // Both routes need a signed-in session, so the client may already have sent the preview on to
    // the sign-in page; either address shows the window went where it was told.
    const landedOn = (url: string, path: string) =>
      url === `tulvar://app${path}` || url === `tulvar://app/login?redirect=${encodeURIComponent(path)}`;
    const previewWindows = async () => {
      try {
        return (await app.x('xdotool', ['search', '--name', 'Tulvar ERP \u2014 Preview'])).trim().split('\n')
          .length;
      } catch {
        return 0; // xdotool exits non-zero when nothing matches
      }
    };
    expect(await previewWindows()).toBe(0);
    await app.executeAsync(
      `await window.__TULVAR__.invoke('open_preview_window', { path: '/print/bulk-preview' });`,
    );
    const until = Date.now() + 10_000;
    while ((await previewWindows()) === 0 && Date.now() < until)
      await new Promise((res) => setTimeout(res, 100));
    expect(await previewWindows()).toBe(1);
    const first = Date.now() + 10_000;
    while (!landedOn(await previewUrl(), '/print/bulk-preview') && Date.now() < first)
      await new Promise((res) => setTimeout(res, 100));
    expect(landedOn(await previewUrl(), '/print/bulk-preview')).toBe(true);

    await app.executeAsync(
      `await window.__TULVAR__.invoke('open_preview_window', { path: '/reports/print-preview?x=1' });`,
    );
    const moved = Date.now() + 10_000;
    while (!landedOn(await previewUrl(), '/reports/print-preview?x=1') && Date.now() < moved)
      await new Promise((res) => setTimeout(res, 100));
    expect(landedOn(await previewUrl(), '/reports/print-preview?x=1')).toBe(true);
    expect(await previewWindows()).toBe(1);
  });

  it('saves a download inside Downloads whatever the name says', async () => {
    const saved = await app.executeAsync<string>(
      `return await window.__TULVAR__.invoke('save_download', { name: '../a/b.csv', data: [104, 105] });`,
    );
    const expected = join(app.folders.home, 'Downloads', '..ab.csv');
    expect(saved).toBe(expected);
    expect(existsSync(expected)).toBe(true);
    expect(readFileSync(expected, 'utf8')).toBe('hi');
  });
});
