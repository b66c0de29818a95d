// The counter's figures in the desktop host under Xvfb: "/pos" to a usable grid online and from
// the device's cache, a keystroke in the entry row, a scan to its cart line, "Complete Sale"
// online and offline, "Print Thermal" to the bytes at a CUPS raw queue, and the memory of the
// host and its web process over a run of sales.
//   TULVAR_DESKTOP_BINARY=… npx vitest run --config bench/offline/vitest.config.ts bench/offline/pos.run.ts
// BENCH_CUSTOMERS (default 5,000) seeded parties; BENCH_SALES (default 500) sales in the memory run.
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { afterAll, beforeAll, it } from 'vitest';
import {
  startCupsd,
  startSocketPrinter,
  type Cupsd,
  type SocketPrinter,
} from '../../tests/e2e/desktop/cupsd';
import { startDesktop, type Desktop } from '../../tests/e2e/desktop/harness';
import { startKeyring, type Keyring } from '../../tests/e2e/desktop/keyring';
import { signIn, startStandIn, useTestHost, type StandIn } from '../../tests/e2e/desktop/offlineSupport';

const CUSTOMERS = Number(process.env.BENCH_CUSTOMERS ?? 5_000);
const SALES = Number(process.env.BENCH_SALES ?? 500);
const RUNS = 20;

let keyring: Keyring;
let server: StandIn;
let app: Desktop;
let cups: Cupsd;
let printer: SocketPrinter;

beforeAll(async () => {
  await useTestHost();
  printer = await startSocketPrinter();
  cups = await startCupsd();
  cups.lpadmin(['-p', 'Receipt', '-E', '-v', `socket://127.0.0.1:${printer.port}`, '-m', 'raw']);
  keyring = await startKeyring();
  server = await startStandIn(CUSTOMERS > 0 ? ['--seed-large-parties', String(CUSTOMERS)] : []);
  app = await startDesktop({ env: { ...keyring.env, ...cups.env, TULVAR_API_BASE_URL: server.api } });
  await app.setScriptTimeout(1_500_000);
});

afterAll(async () => {
  await app?.stop();
  await server?.stop();
  await keyring?.stop();
  await cups?.stop();
  printer?.close();
});

const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[Math.floor(xs.length / 2)]!;
const p95 = (xs: number[]) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)]!;
const figure = (xs: number[]) => ({
  median: +median(xs).toFixed(1),
  p95: +p95(xs).toFixed(1),
  runs: xs.length,
});

/** Resident memory (MiB) of a process and every process below it (the web process). */
function treeRssMiB(root: number): number {
  const children = new Map<number, number[]>();
  for (const name of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = Number(/^PPid:\s*(\d+)/m.exec(readFileSync(`/proc/${name}/status`, 'utf8'))![1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  let kib = 0;
  const walk = (pid: number) => {
    try {
      kib += Number(/^VmRSS:\s*(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
    for (const c of children.get(pid) ?? []) walk(c);
  };
  walk(root);
  return kib / 1024;
}

// In the page: small helpers every timed script starts with.
const PAGE = `
  const q = (s) => document.querySelector(s);
  const lines = () => document.querySelectorAll('[data-testid="pos-cart-line"]').length;
  const next = () => new Promise((r) => requestAnimationFrame(r));
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const until = async (f, ms = 30000) => { const end = performance.now() + ms; while (!f()) { if (performance.now() > end) throw new Error('timed out: ' + f); await next(); } };
  const visible = (id) => { const e = q('[data-testid="' + id + '"]'); return !!e && e.offsetParent !== null; };
  const entry = (text) => { const el = q('[data-testid="pos-entry"] input'); el.focus(); el.value = text; el.dispatchEvent(new Event('input', { bubbles: true })); };
  const enter = () => q('[data-testid="pos-entry"] input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const overlaysGone = () => [...document.querySelectorAll('.el-overlay')].every((o) => getComputedStyle(o).display === 'none');
  async function scan(code) { const before = lines(); entry(code); enter(); await until(() => lines() > before); }
  async function pay() {
    q('[data-testid="pos-pay-now"]').click();
    await until(() => { const b = q('[data-testid="pos-pay-fill-0"]'); return !!b && !b.disabled && b.offsetParent !== null; });
    q('[data-testid="pos-pay-fill-0"]').click();
    await next();
  }
  async function complete() {
    const t = performance.now();
    q('[data-testid="pos-complete"]').click();
    await until(() => visible('pos-success-ref') && q('[data-testid="pos-success-ref"]').textContent.trim() !== '');
    await painted();
    return performance.now() - t;
  }
  async function newSale() { q('[data-testid="pos-new-sale"]').click(); await until(() => !visible('pos-success-ref') && overlaysGone()); }
`;

async function openCounter(): Promise<number> {
  await app.open('/pos');
  // Milliseconds from the start of the navigation to the first painted product card.
  return app.executeAsync<number>(`${PAGE}
    await until(() => !!q('[data-testid="pos-card"]'), 60000);
    await painted();
    return performance.now();`);
}

it('counter figures in the host', async () => {
  await signIn(app);
  await app.waitFor(
    `const T = window.__TULVAR_TEST__; return !T.SyncEngine.syncing && T.SyncEngine.lastSyncedAt !== null`,
    600_000,
  );
  const items = (await server.get('master/items?per_page=100&is_available_on_pos=1')).data.data as {
    barcode: string | null;
    sku: string | null;
    name: string;
  }[];
  const codes = items.map((i) => i.barcode || i.sku).filter((c): c is string => !!c);

  const openOnline: number[] = [];
  for (let i = 0; i < 5; i++) openOnline.push(await openCounter());

  // The receipt printer: the raw queue, silent, 58 mm.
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
  await app.execute(
    `document.querySelector('[data-testid="pos-printer-dialog"]').closest('.el-dialog').querySelector('.el-dialog__headerbtn').click()`,
  );

  const keys = await app.executeAsync<number[]>(
    `${PAGE}
    const out = [];
    for (let i = 0; i < ${RUNS}; i++) {
      const t = performance.now();
      entry(arguments[0][i % arguments[0].length].slice(0, 3 + (i % 3)));
      await until(() => document.querySelectorAll('[data-testid="pos-card"]').length > 0);
      await painted();
      out.push(performance.now() - t);
    }
    entry('');
    return out;`,
    items.map((i) => i.name),
  );
  const scans = await app.executeAsync<number[]>(
    `${PAGE}
    const out = [];
    for (let i = 0; i < ${RUNS}; i++) {
      const t = performance.now();
      await scan(arguments[0][i % arguments[0].length]);
      await painted();
      out.push(performance.now() - t);
    }
    return out;`,
    codes,
  );
  const online = await app.executeAsync<number[]>(
    `${PAGE}
    const out = [];
    for (let i = 0; i < ${RUNS}; i++) {
      if (lines() === 0) await scan(arguments[0][i % arguments[0].length]);
      await pay();
      out.push(await complete());
      await newSale();
    }
    return out;`,
    codes,
  );

  // Offline: the server away, the counter from the device's cache, sales queued on the device.
  await server.faults({ outage: 502 });
  await app.waitFor(
    `return ['outage', 'offline'].includes(window.__TULVAR_TEST__.connection().state)`,
    60_000,
  );
  const openOffline: number[] = [];
  for (let i = 0; i < 5; i++) openOffline.push(await openCounter());
  const offline = await app.executeAsync<number[]>(
    `${PAGE}
    const out = [];
    for (let i = 0; i < ${RUNS}; i++) {
      await scan(arguments[0][i % arguments[0].length]);
      await pay();
      out.push(await complete());
      await newSale();
    }
    return out;`,
    codes,
  );
  // "Print Thermal" on an offline sale: from the press to the last byte at the queue.
  const prints: number[] = [];
  for (let i = 0; i < 5; i++) {
    await app.executeAsync(
      `${PAGE} await scan(arguments[0]); await pay(); await complete(); return null;`,
      codes[0],
    );
    const jobs = printer.jobs.length;
    const button = await app.find('[data-testid="pos-print-thermal"]');
    const t = performance.now();
    await app.click(button);
    while (printer.jobs.length === jobs) await new Promise((r) => setTimeout(r, 2));
    prints.push(performance.now() - t);
    await app.executeAsync(`${PAGE} await newSale(); return null;`);
  }
  await server.faults({ reset: true });
  await app.waitFor(`return window.__TULVAR_TEST__.connection().state === 'up'`, 60_000);
  await app.waitFor(`return window.__TULVAR_TEST__.SalesOutbox.counts.pending === 0`, 300_000);

  // Memory over a run of online sales: the host and its web process, before and after.
  const host = app.hostPid()!;
  const rssBefore = treeRssMiB(host);
  const runMs = await app.executeAsync<number>(
    `${PAGE}
    const t = performance.now();
    for (let i = 0; i < ${SALES}; i++) {
      await scan(arguments[0][i % arguments[0].length]);
      await pay();
      await complete();
      await newSale();
    }
    return performance.now() - t;`,
    codes,
  );
  const rssAfter = treeRssMiB(host);

  console.log(
    JSON.stringify(
      {
        catalogue: { posItems: items.length, customers: CUSTOMERS },
        openToGridMs: { online: figure(openOnline), fromDeviceCache: figure(openOffline) },
        keystrokeToGridMs: figure(keys),
        scanToLineMs: figure(scans),
        completeSaleMs: { online: figure(online), offline: figure(offline) },
        printThermalToQueueMs: figure(prints),
        memory: {
          sales: SALES,
          seconds: +(runMs / 1000).toFixed(1),
          hostAndWebProcessRssMiB: { before: +rssBefore.toFixed(1), after: +rssAfter.toFixed(1) },
          growthMiB: +(rssAfter - rssBefore).toFixed(1),
        },
        loadAverage: loadavg(),
      },
      null,
      2,
    ),
  );
});
