import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
  apiSignIn,
  launchBrowser,
  seedSession,
  startServer,
  type ApiSession,
  type StandInServer,
} from './harness';

// In a browser there are no global shortcuts, no palette and no shortcut settings; the help
// drawer works as everywhere. Also the support calls' checks on the stand-in server.
const PASSWORD = 'browser-keys-pass-1';

describe('shortcuts and help in a browser', () => {
  let server: StandInServer;
  let browser: Browser;
  let context: BrowserContext;

  beforeAll(async () => {
    server = await startServer(['--faults', '--demo-password', PASSWORD]);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await context?.close();
    await browser?.close();
    await server?.stop();
  });

  const signIn = (email = 'owner@demo.test') => apiSignIn(server, email, PASSWORD);

  async function call(method: string, path: string, token: string | null, body?: unknown) {
    const r = await fetch(`${server.url}/api/${path}`, {
      method,
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    // Answers are read field by field in the checks below.
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: r.status, body: (await r.json()) as Record<string, any> };
  }

  async function openPage(s: ApiSession, path: string): Promise<Page> {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await seedSession(context, s);
    const page = await context.newPage();
    await page.goto(`${server.url}${path}`);
    await page.waitForSelector('[data-testid=sidebar]');
    return page;
  }

  it('mounts no shortcuts, no palette and only the notice on the settings page', async () => {
    const page = await openPage(await signIn(), '/settings/shortcuts');
    await page
      .getByText('Keyboard shortcuts are available in the Tulvar ERP desktop app for Windows & Mac.')
      .waitFor();
    expect(await page.locator('text=Reset all').count()).toBe(0);

    await page.goto(`${server.url}/sales/invoices`);
    await page.waitForSelector('[data-testid=sidebar]');
    await page.keyboard.press('F2');
    await page.keyboard.press('Control+k');
    await page.waitForTimeout(300);
    expect(new URL(page.url()).pathname).toBe('/sales/invoices');
    expect(await page.locator('[data-testid=command-palette-input]').count()).toBe(0);
    // The shell's "?" still opens the help drawer.
    await page.keyboard.press('?');
    await page.getByText('My Tickets').waitFor();
  });

  it('reports an issue that then appears in the list, with support replies in its conversation', async () => {
    const s = await signIn();
    const page = await openPage(s, '/inventory/items');
    await page.keyboard.press('?');
    await page.getByText('No tickets yet. Use the button above to report an issue.').waitFor();

    await page.getByRole('tab', { name: 'Report Issue' }).click();
    await page.getByRole('button', { name: 'Stock wrong' }).click();
    await page.locator('[data-testid=report-message]').fill('Stock of Item 7 shows 12, the shelf has 10.');
    await page.locator('[data-testid=report-screenshot]').setInputFiles({
      name: 'big.png',
      mimeType: 'image/png',
      buffer: Buffer.alloc(3 * 1024 * 1024),
    });
    await page.getByText('Image too large (3.0 MB). Max is 2 MB.').waitFor();
    await page.locator('[data-testid=report-screenshot]').setInputFiles({
      name: 'shot.png',
      mimeType: 'image/png',
      buffer: Buffer.from('89504e470d0a1a0a', 'hex'),
    });
    await page.getByRole('button', { name: 'Send Report' }).click();

    // Back on the list with the new ticket; the server kept what the page sent.
    await page.getByText('Stock quantity is wrong').waitFor();
    const { body } = await call('GET', 'support/tickets', s.token);
    const ticket = body.data.tickets[0];
    expect(ticket).toMatchObject({
      type: 'bug',
      subject: 'Stock quantity is wrong',
      message: 'Stock of Item 7 shows 12, the shelf has 10.',
      status: 'open',
      page_url: '/inventory/items',
      screen_size: '1280x800',
      has_screenshot: true,
    });
    expect(ticket.browser_info).toMatch(/^Chrome \d/);

    // Support answers: the ticket shows as unread until opened, and the reply is in the conversation.
    await call('POST', `__dev/support/tickets/${ticket.id}/replies`, null, {
      message: 'Thanks, we are checking.',
    });
    const reloadList = async () => {
      await page.getByRole('tab', { name: 'Shortcuts' }).click();
      await page.getByRole('tab', { name: 'My Tickets' }).click();
    };
    await reloadList();
    await page.locator(`[data-ticket="${ticket.id}"].is-unread`).waitFor();
    await page.locator(`[data-ticket="${ticket.id}"]`).click();
    const conversation = page.locator('[data-testid=ticket-conversation]');
    await conversation.getByText('Thanks, we are checking.').waitFor();
    expect(await conversation.getByText('Support', { exact: true }).count()).toBe(1);
    const [supportReply] = (await call('GET', 'support/tickets', s.token)).body.data.tickets[0].replies;
    expect(await page.evaluate((id) => localStorage.getItem(`support_seen_${id}`), ticket.id)).toBe(
      supportReply.created_at,
    );

    await conversation.locator('textarea').fill('It is item SKU-7.');
    await conversation.locator('textarea').press('Control+Enter');
    await conversation.getByText('It is item SKU-7.', { exact: true }).waitFor({ state: 'visible' });
    await page.waitForFunction(
      () => !document.querySelector<HTMLTextAreaElement>('[data-testid=ticket-conversation] textarea')?.value,
    );

    // Once closed, the conversation says so and takes no reply.
    await call('POST', `__dev/support/tickets/${ticket.id}/replies`, null, {
      message: 'Corrected the stock.',
      status: 'closed',
      close_reason: 'Fixed',
    });
    await conversation.locator('.el-drawer__close-btn').click();
    await reloadList();
    await page.locator(`[data-ticket="${ticket.id}"]`).click();
    await conversation.getByText('Ticket closed: Fixed').waitFor();
    expect(await conversation.locator('textarea').count()).toBe(0);
  });

  it('checks support calls and keeps tickets to their owner', async () => {
    const owner = await signIn();
    const cashier = await signIn('cashier@demo.test');
    const bad = await call('POST', 'support/tickets', owner.token, {
      type: 'complaint',
      subject: '  ',
      message: 'x'.repeat(5001),
      screenshot: 'not base64!',
    });
    expect(bad.status).toBe(422);
    expect(Object.keys(bad.body.errors).sort()).toEqual(['message', 'screenshot', 'subject', 'type']);
    const tooBig = await call('POST', 'support/tickets', owner.token, {
      type: 'bug',
      subject: 's',
      message: 'm',
      screenshot: Buffer.alloc(2 * 1024 * 1024 + 1).toString('base64'),
    });
    expect(tooBig.status).toBe(422);

    const made = await call('POST', 'support/tickets', owner.token, {
      type: 'suggestion',
      subject: 's',
      message: 'm',
    });
    expect(made.status).toBe(201);
    const id = made.body.data.id;
    expect((await call('POST', `support/tickets/${id}/replies`, owner.token, { message: '' })).status).toBe(
      422,
    );
    expect(
      (await call('POST', `support/tickets/${id}/replies`, cashier.token, { message: 'hi' })).status,
    ).toBe(404);
    expect((await call('GET', 'support/tickets', cashier.token)).body.data.tickets).toEqual([]);
    expect(
      (await call('GET', 'support/tickets?status=open', owner.token)).body.data.tickets.map(
        (t: { id: number }) => t.id,
      ),
    ).toContain(id);
    expect((await call('GET', 'support/tickets', null)).status).toBe(401);
  });
});
