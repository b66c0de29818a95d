import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, startServer, type StandInServer } from './harness';

// Printing in a browser against the stand-in server: a document's print button, bulk search to a
// combined PDF, and the print settings editor's logo upload and live preview.
const PASSWORD = 'Demo-pass-2024';

let server: StandInServer;
let browser: Browser;
const contexts: BrowserContext[] = [];

const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 30_000 });

async function ownerPage(): Promise<Page> {
  const context = await browser.newContext({ acceptDownloads: true });
  contexts.push(context);
  await context.addInitScript(() => localStorage.setItem('dev-notice-dismissed', '1'));
  const page = await context.newPage();
  await page.goto(`${server.url}/login`);
  await page.getByTestId('identifier').fill('owner@demo.test');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByTestId('password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.waitForURL(`${server.url}/`);
  return page;
}

/** Page objects of a PDF: each "/Type /Page" that is not "/Type /Pages". */
function pdfPages(bytes: Buffer): number {
  return (bytes.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) ?? []).length;
}

beforeAll(async () => {
  server = await startServer(['--demo-password', PASSWORD]);
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const c of contexts.splice(0)) await c.close();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('printing', () => {
  it("a document's print button opens the preview with the server's HTML", async () => {
    const page = await ownerPage();
    const invoice = await page.evaluate(async () => {
      const headers = {
        Authorization: `Bearer ${localStorage.getItem('auth_token')}`,
        Accept: 'application/json',
      };
      const list = await (await fetch('/api/sales/invoices?per_page=1', { headers })).json();
      return { id: list.data.data[0].id as number, number: list.data.data[0].invoice_id as string };
    });
    expect(invoice.number).toMatch(/\S/);
    await page.goto(`${server.url}/sales/invoices/${invoice.id}/edit`);
    await page.getByTestId('print-button').click();
    // With several templates enabled and no default, the button asks which one.
    const standard = page.getByTestId('print-format-a4-standard');
    if (await standard.isVisible().catch(() => false)) await standard.click();
    await page.getByTestId('print-preview-dialog').waitFor();
    const frame = page.frameLocator('[data-testid="preview-frame"]');
    await poll(() => frame.locator('h2').first().textContent()).toBe('TAX INVOICE');
    await poll(() => frame.locator('body').textContent()).toContain(invoice.number);
  });

  it('print HTML carrying script runs none of it, and the preview still prints', async () => {
    const page = await ownerPage();
    const messages: string[] = [];
    page.on('console', (m) => messages.push(m.text()));
    // Whatever the server's answer carries: a script, a handler, a meta refresh, a form.
    const hostile =
      '<html><head><meta http-equiv="refresh" content="0;url=/stolen"></head><body>' +
      '<h2>TAX INVOICE</h2><p>hostile</p>' +
      '<script type="module">parent.__reached = localStorage.getItem("auth_token") || "module";</script>' +
      '<script>window.__ran = true; parent.__reached = parent.localStorage.getItem("auth_token") || "reached";</script>' +
      '<img src="data:," onerror="parent.__reached = \'handler\'">' +
      '<form action="/stolen" target="_top"><button id="go">Go</button></form></body></html>';
    await page.route('**/api/sales/invoices/*/print?*', (route) =>
      route.fulfill({ json: { data: { html: hostile } } }),
    );
    const id = await page.evaluate(async () => {
      const headers = {
        Authorization: `Bearer ${localStorage.getItem('auth_token')}`,
        Accept: 'application/json',
      };
      const list = await (await fetch('/api/sales/invoices?per_page=1', { headers })).json();
      return list.data.data[0].id as number;
    });
    await page.goto(`${server.url}/sales/invoices/${id}/edit`);
    await page.getByTestId('print-button').click();
    const standard = page.getByTestId('print-format-a4-standard');
    if (await standard.isVisible().catch(() => false)) await standard.click();
    const frame = page.frameLocator('[data-testid="preview-frame"]');
    await poll(() => frame.locator('p').first().textContent()).toBe('hostile');
    // The frame keeps its document: the refresh and the form went nowhere.
    await frame.locator('#go').click();
    await page.waitForTimeout(500);
    expect(await frame.locator('p').first().textContent()).toBe('hostile');
    expect(page.url()).toBe(`${server.url}/sales/invoices/${id}/edit`);
    const seen = await page.evaluate(() => {
      const f = document.querySelector<HTMLIFrameElement>('[data-testid="preview-frame"]')!;
      const w = window as unknown as { __reached?: unknown };
      return {
        reached: w.__reached ?? null,
        ran: (f.contentWindow as unknown as { __ran?: boolean }).__ran ?? false,
        // The page still reaches into its frame: the height is measured from its document.
        height: parseInt(f.style.height, 10),
        bodyHeight: f.contentDocument!.documentElement.scrollHeight,
      };
    });
    expect(seen).toEqual({ reached: null, ran: false, height: seen.bodyHeight, bodyHeight: seen.bodyHeight });

    // "Print" opens the system print dialog for the frame (headless Chromium answers at once).
    await page.evaluate(() => {
      const f = document.querySelector<HTMLIFrameElement>('[data-testid="preview-frame"]')!;
      f.contentWindow!.addEventListener(
        'beforeprint',
        () => ((window as unknown as { __printed: boolean }).__printed = true),
      );
    });
    await page.getByTestId('preview-print').click();
    await poll(() =>
      page.evaluate(() => (window as unknown as { __printed?: boolean }).__printed ?? false),
    ).toBe(true);
    // A frame sandboxed without modals would have its print() ignored with a console warning.
    expect(messages.filter((m) => /print\(\)/.test(m))).toEqual([]);
  });

  it('bulk search opens the combined preview and downloads one PDF page per document', async () => {
    const page = await ownerPage();
    await page.goto(`${server.url}/bulk-print`);
    await page.getByTestId('bulk-types').click();
    await page.getByRole('option', { name: 'Purchase Invoice' }).click();
    await page.keyboard.press('Escape');
    await page.getByTestId('bulk-search').click();
    await poll(() => page.getByTestId('bulk-count').textContent()).toMatch(/^(\d+) of \1 selected$/);
    const selected = Number((await page.getByTestId('bulk-count').textContent())!.split(' ')[0]);
    expect(selected).toBeGreaterThan(0);

    const [preview] = await Promise.all([
      page.waitForEvent('popup'),
      page.getByTestId('bulk-export').click(),
    ]);
    await preview.waitForLoadState();
    await poll(() => preview.getByTestId('bulk-heading').textContent()).toBe(`Bulk Print — ${selected} docs`);
    const frame = preview.frameLocator('[data-testid="bulk-frame"]');
    await poll(() => frame.locator('.page').count()).toBe(selected);
    await poll(() => frame.locator('h2').first().textContent()).toBe('PURCHASE INVOICE');

    await preview.getByTestId('bulk-download').click();
    const [download] = await Promise.all([
      preview.waitForEvent('download', { timeout: 120_000 }),
      preview.getByTestId('bulk-download-combined').click(),
    ]);
    expect(download.suggestedFilename()).toBe('documents.pdf');
    const chunks: Buffer[] = [];
    for await (const c of (await download.createReadStream())!) chunks.push(c as Buffer);
    const pdf = Buffer.concat(chunks);
    expect(pdf.subarray(0, 5).toString()).toBe('%PDF-');
    expect(pdfPages(pdf)).toBe(selected);
  });

  it('a logo uploaded in the print settings is stored, served and printed on documents', async () => {
    const page = await ownerPage();
    await page.goto(`${server.url}/settings/print`);
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
      'base64',
    );
    await page
      .locator('input[type=file]')
      .setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: png });
    await page.getByText('Logo uploaded').waitFor();
    const src = await page.getByAltText('Company logo').getAttribute('src');
    expect(src).toMatch(new RegExp(`^${server.url}/storage/media/\\d+/[0-9a-f]+\\.png$`));
    const served = await fetch(src!);
    expect(Buffer.from(await served.arrayBuffer())).toEqual(png);
    const printed = await page.evaluate(async () => {
      const headers = {
        Authorization: `Bearer ${localStorage.getItem('auth_token')}`,
        Accept: 'application/json',
      };
      const list = await (await fetch('/api/sales/invoices?per_page=1', { headers })).json();
      const id = list.data.data[0].id;
      return (await (await fetch(`/api/sales/invoices/${id}/print?size=A4`, { headers })).json()).data
        .html as string;
    });
    expect(printed).toContain(`src="${src}"`);
  });

  it('the print settings editor saves a colour and the live preview shows it', async () => {
    const page = await ownerPage();
    await page.goto(`${server.url}/settings/print`);
    await page.getByTestId('print-type-invoice').click();
    const hex = page.getByTestId('accent-hex');
    await hex.fill('#b91c1c');
    await hex.press('Tab');
    const frame = page.frameLocator('[data-testid="live-preview-frame"]').first();
    await poll(() => frame.locator('.page').first().getAttribute('style')).toContain('--accent: #b91c1c');

    await page.getByTestId('print-save').click();
    await page.getByText('Print settings saved').waitFor();

    // The saved colour is what the server now prints with.
    const accent = await page.evaluate(async () => {
      const headers = {
        Authorization: `Bearer ${localStorage.getItem('auth_token')}`,
        Accept: 'application/json',
      };
      const list = await (await fetch('/api/sales/invoices?per_page=1', { headers })).json();
      const id = list.data.data[0].id;
      const printed = await (await fetch(`/api/sales/invoices/${id}/print?size=A4`, { headers })).json();
      return /--accent: (#[0-9a-f]{6})/.exec(printed.data.html)?.[1];
    });
    expect(accent).toBe('#b91c1c');
  });
});
