// Start-up and tab-switch figures of the client shell.
//   npx vite-node bench/client/shell-bench.ts
// 1. Desktop host under Xvfb with a private keyring, as users run it: process start to the first
//    page's load (benchmark host, as bench/bridge measures it), plus what the page still needs
//    after its load event to show the sign-in screen (keychain read, lazy sign-in page), measured
//    on the page's own clock under WebDriver. This WebKit reports no paint timing entries.
// 2. Chromium against the stand-in server: clicking the other of two open tabs until the new
//    page has been painted (two animation frames after the route changed).
// Needs build/bin/tulvar-desktop and build/bin/tulvar-server (scripts/build.sh).
import { launchBrowser, startServer } from '../../tests/e2e/browser/harness';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { ROOT, makeFolders, startDesktop, startXvfb } from '../../tests/e2e/desktop/harness';
import { startKeyring } from '../../tests/e2e/desktop/keyring';

const RUNS = 10;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs: number[]) => `min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}`;

async function startToSignIn(): Promise<void> {
  const keyring = await startKeyring();
  const { display, proc } = await startXvfb();
  const cold: number[] = [];
  const warm: number[] = [];
  const toSignIn: number[] = [];
  const loadInPage: number[] = [];
  // One start of the benchmark host in the given profile folders: process start to the page's
  // load event plus two frames.
  const startOnce = async (f: ReturnType<typeof makeFolders>): Promise<number> => {
    const started = performance.now();
    const host = spawn(join(ROOT, 'build/bin/tulvar-desktop-bench'), [], {
      env: {
        ...process.env,
        ...keyring.env,
        DISPLAY: display,
        NO_AT_BRIDGE: '1',
        HOME: f.home,
        XDG_DATA_HOME: f.data,
        XDG_CACHE_HOME: f.cache,
        XDG_CONFIG_HOME: f.config,
      },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const ms = await new Promise<number>((res, rej) => {
      const timer = setTimeout(() => rej(new Error('no paint within 30 s')), 30_000);
      host.stdout!.on('data', (c: Buffer) => {
        if (c.toString().includes('painted')) {
          clearTimeout(timer);
          res(performance.now() - started);
        }
      });
    });
    host.kill('SIGTERM');
    await new Promise((r) => host.once('exit', r));
    return ms;
  };
  try {
    // (a) Cold: a fresh profile every time (first start after installing). Warm: one profile
    // reused, as every later start of a user's machine, whose caches (shaders, WebKit) persist.
    for (let i = 0; i < RUNS; i++) cold.push(await startOnce(makeFolders()));
    const profile = makeFolders();
    await startOnce(profile);
    for (let i = 0; i < RUNS; i++) warm.push(await startOnce(profile));
  } finally {
    proc.kill('SIGTERM');
  }
  try {
    // (b) In the page (its own clock): navigation start to the load event and to the sign-in
    // screen on view (after the keychain read and the lazily loaded sign-in page).
    const app = await startDesktop({ env: keyring.env });
    try {
      for (let i = 0; i < RUNS; i++) {
        await app.open('/error');
        await app.open('/');
        toSignIn.push(
          await app.waitFor<number>(
            'return document.querySelector("[data-testid=auth-title]") ? performance.now() : 0',
            30_000,
          ),
        );
        loadInPage.push(
          await app.execute<number>('return performance.getEntriesByType("navigation")[0].loadEventEnd'),
        );
      }
    } finally {
      await app.stop();
    }
  } finally {
    await keyring.stop();
  }
  const extra = median(toSignIn) - median(loadInPage);
  for (const [name, xs] of [
    ['cold', cold],
    ['warm', warm],
  ] as const)
    console.log(
      `host start to load + 2 frames, ${RUNS} ${name} starts: median ${median(xs).toFixed(0)} ms (${range(xs)})`,
    );
  console.log(
    `in page: navigation to load ${median(loadInPage).toFixed(0)} ms, to sign-in on view ${median(toSignIn).toFixed(0)} ms (${range(toSignIn)}; poll granularity ~10 ms)`,
  );
  console.log(
    `host start to sign-in on view (estimate): cold ${(median(cold) + Math.max(0, extra)).toFixed(0)} ms, warm ${(median(warm) + Math.max(0, extra)).toFixed(0)} ms`,
  );
}

async function tabSwitch(): Promise<void> {
  const password = 'bench-pass-1';
  const server = await startServer(['--demo-password', password]);
  const browser = await launchBrowser();
  try {
    const r = await fetch(`${server.url}/api/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'owner@demo.test', password }),
    });
    const { data } = (await r.json()) as { data: { token: string; refresh_token: string; user: unknown } };
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${server.url}/error`);
    await page.evaluate((d) => {
      localStorage.setItem('dev-notice-dismissed', '1');
      localStorage.setItem('auth_token', d.token);
      localStorage.setItem('refresh_token', d.refresh_token);
      localStorage.setItem('auth_user', JSON.stringify(d.user));
    }, data);
    await page.goto(`${server.url}/store/items`);
    await page.getByTestId('sidebar').waitFor();
    await page.evaluate(() => {
      (window as unknown as { __go: (p: string) => void }).__go = (p: string) => {
        history.pushState({}, '', p);
        dispatchEvent(new PopStateEvent('popstate'));
      };
    });
    await page.evaluate(() => (window as unknown as { __go: (p: string) => void }).__go('/store/settings'));
    await page.waitForURL(/\/store\/settings$/);
    const times = await page.evaluate(async (runs) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));
      const out: number[] = [];
      for (let i = 0; i < runs * 2; i++) {
        const to = i % 2 === 0 ? '/store/items' : '/store/settings';
        const tab = document.querySelector<HTMLElement>(`[role=tab][data-path="${to}"]`)!;
        const t = performance.now();
        tab.click();
        while (location.pathname !== to) await frame();
        await frame();
        await frame();
        out.push(performance.now() - t);
      }
      return out;
    }, RUNS * 5);
    console.log(
      `tab switch to paint (two kept pages), ${times.length} switches: median ${median(times).toFixed(1)} ms (${range(times)})`,
    );
  } finally {
    await browser.close();
    await server.stop();
  }
}

await startToSignIn();
await tabSwitch();
