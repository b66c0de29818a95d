import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
  apiSignIn,
  launchBrowser,
  seedSession,
  startServer,
  type ApiSession,
  type StandInServer,
} from './harness';

// The application shell in a browser against the stand-in server: guards, tabs, the
// maintenance layer and a silent token refresh.
const PASSWORD = 'shell-test-pass-1';

describe('application shell in a browser', () => {
  let server: StandInServer;
  let browser: Browser;
  let context: BrowserContext;

  beforeAll(async () => {
    server = await startServer(['--faults', '--demo-password', PASSWORD]);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  afterEach(async () => {
    await context?.close();
    await faults({ reset: true });
  });

  async function faults(body: Record<string, unknown>): Promise<void> {
    const r = await fetch(`${server.url}/api/__faults`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    expect(r.status).toBe(200);
  }

  const signIn = (email = 'owner@demo.test') => apiSignIn(server, email, PASSWORD);

  /** A fresh page; with a session, its tokens are in local storage before the client boots. */
  async function openPage(session?: ApiSession): Promise<Page> {
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await seedSession(context, session ?? null);
    return context.newPage();
  }

  const pathOf = (page: Page) => {
    const u = new URL(page.url());
    return u.pathname + u.search;
  };

  it('sends a signed-out visitor to sign in with the address to come back to', async () => {
    const page = await openPage();
    await page.goto(`${server.url}/pos`);
    await page.waitForURL(/\/login/);
    expect(pathOf(page)).toBe('/login?redirect=%2Fpos');
    expect(await page.evaluate(() => typeof (window as { __TULVAR__?: unknown }).__TULVAR__)).toBe(
      'undefined',
    );
  });

  it('sends a signed-in user away from the sign-in page and into the shell', async () => {
    const page = await openPage(await signIn());
    await page.goto(`${server.url}/login`);
    await page.waitForURL((u) => u.pathname === '/');
    await expect(page.getByTestId('sidebar').isVisible()).resolves.toBe(true);
    // Outside the desktop the shortcut settings are not offered.
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('button', { name: 'General Settings' }).waitFor();
    expect(await page.getByRole('button', { name: 'Keyboard Shortcuts' }).count()).toBe(0);
  });

  it('keeps open tabs, their order and pins across a reload', async () => {
    const page = await openPage(await signIn());
    await page.goto(`${server.url}/sales/invoices`);
    const tabs = page.getByTestId('workspace-tabs').getByRole('tab');
    await tabs.first().waitFor();
    await page.getByRole('button', { name: 'Master Data' }).click();
    await page.getByRole('button', { name: 'Parties' }).click();
    await page.waitForURL(/\/master\/parties$/);
    await page.getByRole('button', { name: 'Sales', exact: true }).click();
    await page.getByRole('button', { name: 'Orders' }).click();
    await page.waitForURL(/\/sales\/orders$/);
    await expect(tabs.allTextContents()).resolves.toEqual(['Invoices', 'Parties', 'Orders']);
    await tabs.nth(1).dblclick();
    await page.waitForURL(/\/master\/parties$/);
    await tabs.nth(2).click();
    await page.waitForURL(/\/sales\/orders$/);

    await page.reload();
    await tabs.first().waitFor();
    await expect(tabs.allTextContents()).resolves.toEqual(['Invoices', 'Parties', 'Orders']);
    await expect(tabs.nth(1).getAttribute('title')).resolves.toBe('Parties (pinned)');
    await expect(page.locator('[role=tab][aria-selected=true]').textContent()).resolves.toContain('Orders');

    // Closing the active tab moves to its left neighbour; a pinned tab has no close button.
    expect(await page.getByRole('button', { name: 'Close Parties' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Close Orders' }).click();
    await page.waitForURL(/\/master\/parties$/);
  });

  it('covers the page during maintenance and leaves once the server is back', async () => {
    const page = await openPage(await signIn());
    await page.goto(`${server.url}/sales/invoices`);
    await page.getByTestId('sidebar').waitFor();
    await faults({ maintenance: true });
    await page.reload();
    await page.getByText("We'll be right back").waitFor();
    await faults({ reset: true });
    await page.getByRole('button', { name: 'Try now' }).click();
    await page.getByText("We'll be right back").waitFor({ state: 'hidden' });
    expect(pathOf(page)).toBe('/sales/invoices');
  });

  it('refreshes an access token that expired in use without the user noticing', async () => {
    await faults({ access_ttl_seconds: 2 });
    const session = await signIn();
    const page = await openPage(session);
    await page.goto(`${server.url}/sales/invoices`);
    await page.getByTestId('sidebar').waitFor();
    await page.waitForTimeout(3_000);

    // Leaving the shell and coming back asks the server again with the expired token.
    const refreshed = page.waitForResponse((r) => r.url().endsWith('/api/auth/refresh'));
    await page.locator('header.app-header').getByRole('button', { name: 'POS' }).click();
    await page.waitForURL(/\/pos$/);
    await page.goBack();
    expect((await refreshed).status()).toBe(200);
    await page.getByTestId('sidebar').waitFor();
    expect(pathOf(page)).toBe('/sales/invoices');
    const stored = await page.evaluate(() => localStorage.getItem('auth_token'));
    expect(stored).toBeTruthy();
    expect(stored).not.toBe(session.token);
  });
});
