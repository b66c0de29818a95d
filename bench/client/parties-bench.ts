// The parties screens in Chromium against the stand-in server seeded with 20,000 parties and
// 200,000 invoices: a filter change to the painted page of 100, and the longest party ledger
// (about 10,000 transactions) served, then built, sorted and painted in the details drawer.
//   npx vite-node bench/client/parties-bench.ts [-- --parties 20000 --invoices 200000 --data-dir DIR]
// Needs build/bin/tulvar-server and client/dist (scripts/build.sh). Seeding takes minutes; with
// --data-dir the seeded folder is kept (and shared with `tulvar-server-bench --data-dir`).
import { loadavg } from 'node:os';
import type { Page } from 'playwright-core';
import { apiSignIn, launchBrowser, seedSession, startServer } from '../../tests/e2e/browser/harness';

// The server bench's password, so that both can share one seeded folder.
const PASSWORD = 'bench-password';
const RUNS = 20;
const arg = (name: string, fallback: number) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const PARTIES = arg('parties', 20_000);
const INVOICES = arg('invoices', 200_000);
// The seeded party that every tenth bulk receipt goes to.
const HEAVY = 'Om Kirana 1001';
const dataDirAt = process.argv.indexOf('--data-dir');
const DATA_DIR = dataDirAt > 0 ? process.argv[dataDirAt + 1] : undefined;

const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[Math.floor(xs.length / 2)]!;
const p95 = (xs: number[]) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)]!;
const fmt = (xs: number[]) => `median ${median(xs).toFixed(1)} ms, p95 ${p95(xs).toFixed(1)} ms`;

/**
 * Watches `target` (a test id, or the whole body) from now on: every change under it records the
 * time of the second frame after it; `request` names the API request to time.
 */
function watch(page: Page, target: string, request: string): Promise<void> {
  return page.evaluate(
    ({ target, request }) => {
      const w = window as unknown as Record<string, unknown>;
      performance.clearResourceTimings();
      w.__painted = [];
      w.__request = request;
      const el = target === 'body' ? document.body : document.querySelector(`[data-testid="${target}"]`)!;
      (w.__observer as MutationObserver | undefined)?.disconnect();
      const observer = new MutationObserver(() =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => (w.__painted as number[]).push(performance.now())),
        ),
      );
      observer.observe(el, { childList: true, subtree: true, characterData: true });
      w.__observer = observer;
    },
    { target, request },
  );
}

/**
 * The request's timing and the first paint after its answer arrived (the new rows), read once the
 * page has had `quietMs` to render them.
 */
async function settle(page: Page, quietMs = 800): Promise<{ start: number; end: number; painted: number }> {
  await page.waitForFunction(
    (request) =>
      performance
        .getEntriesByType('resource')
        .some((e) => e.name.includes(request as string) && (e as PerformanceResourceTiming).responseEnd > 0),
    await page.evaluate(() => (window as unknown as Record<string, string>).__request),
    { timeout: 60_000 },
  );
  await page.waitForTimeout(quietMs);
  return page.evaluate(() => {
    const w = window as unknown as Record<string, unknown>;
    const entries = performance
      .getEntriesByType('resource')
      .filter((e) => e.name.includes(w.__request as string)) as PerformanceResourceTiming[];
    const e = entries[entries.length - 1]!;
    const painted = (w.__painted as number[]).find((t) => t >= e.responseEnd) ?? NaN;
    return { start: e.startTime, end: e.responseEnd, painted };
  });
}

async function main(): Promise<void> {
  console.log(`seeding ${PARTIES} parties and ${INVOICES} invoices …`);
  const t0 = Date.now();
  const server = await startServer(
    [
      '--demo-password',
      PASSWORD,
      '--seed-large',
      String(INVOICES),
      '--seed-large-parties',
      String(PARTIES),
      // A later --data-dir wins over the harness's fresh folder.
      ...(DATA_DIR ? ['--data-dir', DATA_DIR] : []),
    ],
    3_600_000,
  );
  console.log(`server ready in ${((Date.now() - t0) / 1000).toFixed(0)} s`);
  const browser = await launchBrowser();
  try {
    const session = await apiSignIn(server, 'owner@demo.test', PASSWORD);
    const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
    await seedSession(context, session);
    const page = await context.newPage();
    console.log('opening the parties list');
    await page.goto(`${server.url}/master/parties`);
    await page.getByTestId('parties-table').locator('tbody tr').first().waitFor({ timeout: 60_000 });

    // A filter change: the party type, cycling through its choices; timed from the list request
    // leaving to the second frame after the new rows.
    console.log('filter changes');
    const choices = ['Customer', 'Vendor', 'Both', 'All'];
    const filter: number[] = [];
    const served: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      await watch(page, 'parties-table', '/api/master/parties?');
      await page.getByTestId('parties-type').click();
      await page
        .getByRole('option', { name: choices[i % choices.length], exact: true })
        .last()
        .click();
      const t = await settle(page);
      filter.push(t.painted - t.start);
      served.push(t.end - t.start);
    }

    // The longest ledger: served, then built, sorted and painted.
    console.log('the longest ledger');
    await page.getByTestId('parties-search').fill(HEAVY);
    const row = page.getByTestId('parties-table').locator('tbody tr').filter({ hasText: HEAVY });
    await row.first().waitFor({ timeout: 30_000 });
    const ledgerServed: number[] = [];
    const ledgerBuilt: number[] = [];
    let rows = 0;
    for (let i = 0; i < 7; i++) {
      await watch(page, 'body', '/api/reports/party-ledger/');
      await row.first().getByTestId('parties-view').click({ timeout: 15_000 });
      await page.getByTestId('party-ledger').waitFor({ timeout: 30_000 });
      const t = await settle(page, 1500);
      ledgerServed.push(t.end - t.start);
      ledgerBuilt.push(t.painted - t.end);
      rows = await page.getByTestId('party-ledger').locator('tbody tr').count();
      console.log(
        `  ledger ${i + 1}: served ${(t.end - t.start).toFixed(0)} ms, painted ${(t.painted - t.end).toFixed(0)} ms later`,
      );
      await page.locator('.el-drawer__close-btn:visible').first().click({ timeout: 15_000 });
      await page.getByTestId('party-ledger').waitFor({ state: 'hidden', timeout: 15_000 });
    }

    console.log(
      `load average ${loadavg()
        .map((l) => l.toFixed(1))
        .join(' ')}`,
    );
    console.log(`filter change to painted page of 100:   ${fmt(filter)}  (request served ${fmt(served)})`);
    console.log(`longest ledger served (${rows} rows painted): ${fmt(ledgerServed)}`);
    console.log(`  built, sorted and painted:             ${fmt(ledgerBuilt)}`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

await main();
