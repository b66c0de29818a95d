import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, startServer, type StandInServer } from './harness';

// The same client in an ordinary browser: served by the stand-in server, without the bridge.
describe('client in a browser', () => {
  let server: StandInServer;
  let browser: Browser;

  beforeAll(async () => {
    server = await startServer(['--seed', 'none']);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('loads any client route and runs without the desktop bridge', async () => {
    const page = await browser.newPage();
    await page.goto(`${server.url}/settings/printer`);
    await expect(page.getByTestId('runtime').textContent()).resolves.toBe('Browser');
    await expect(page.getByTestId('route').textContent()).resolves.toBe('/settings/printer');
    expect(await page.evaluate(() => typeof (window as { __TULVAR__?: unknown }).__TULVAR__)).toBe(
      'undefined',
    );
    await page.close();
  });
});
