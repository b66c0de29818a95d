// Shared pieces of the offline and outbox desktop tests: a host whose client carries the test
// handles (built once into build-e2e-offline/ unless TULVAR_DESKTOP_BINARY names one), the
// stand-in server with its fault controls, sign-in through the session store, and the host's pid.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { ROOT, startDesktop, type Desktop } from './harness';
import { startKeyring, type Keyring } from './keyring';

export const PASSWORD = 'offline-test-pass';
export const OWNER = 'owner@demo.test';

/** Points the harness at a host whose embedded client exposes `window.__TULVAR_TEST__`. */
const run = promisify(execFile);

function clientHash(): string {
  const hash = createHash('sha256');
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (name === 'dist' || name === 'node_modules') continue;
      if (statSync(path).isDirectory()) walk(path);
      else if (!name.endsWith('.test.ts')) hash.update(path).update(readFileSync(path));
    }
  };
  walk(join(ROOT, 'client'));
  hash.update(readFileSync(join(ROOT, 'package-lock.json')));
  return hash.digest('hex');
}

/** Points the harness at a host whose embedded client exposes `window.__TULVAR_TEST__`. */
// Asynchronous, so that the test worker keeps answering its runner during the build.
export async function useTestHost(): Promise<void> {
  if (process.env.TULVAR_DESKTOP_BINARY) return;
  const dir = join(ROOT, 'build-e2e-offline');
  const dist = join(dir, 'client-dist');
  const stamp = join(dist, '.build-hash');
  const env = { ...process.env, VITE_TULVAR_E2E: '1', CCACHE_BASEDIR: ROOT, CCACHE_NOHASHDIR: '1' };
  const opts = { cwd: ROOT, env, maxBuffer: 64 << 20 };
  const hash = clientHash();
  if (!existsSync(stamp) || readFileSync(stamp, 'utf8') !== hash) {
    const vite = ['vite', 'build', '--config', 'client/vite.config.ts', '--outDir', dist, '--emptyOutDir'];
    await run('npx', [...vite, '--logLevel', 'warn'], opts);
    writeFileSync(stamp, hash);
  }
  const configure = ['-S', '.', '-B', dir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo'];
  const options = ['-DTULVAR_BUILD_HOST=ON', '-DTULVAR_BUILD_BENCH=OFF', `-DTULVAR_CLIENT_DIST=${dist}`];
  await run('cmake', [...configure, ...options], opts);
  await run('cmake', ['--build', dir, '--target', 'tulvar-desktop'], opts);
  process.env.TULVAR_DESKTOP_BINARY = join(dir, 'bin/tulvar-desktop');
}

export interface StandIn {
  url: string;
  api: string;
  dataDir: string;
  /** Sets fault controls (`{outage: 502}`, `{drop_next: 2}`, `{reset: true}` …). */
  faults(body: Record<string, unknown>): Promise<void>;
  /** GET as the demo owner; answers the body. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  get(path: string): Promise<any>;
  stop(): Promise<void>;
}

export async function startStandIn(extraArgs: string[] = []): Promise<StandIn> {
  const dataDir = mkdtempSync(join(tmpdir(), 'tulvar-offline-server-'));
  const binary = process.env.TULVAR_SERVER_BINARY ?? join(ROOT, 'build/bin/tulvar-server');
  const proc: ChildProcess = spawn(
    binary,
    ['--port', '0', '--data-dir', dataDir, '--faults', '--demo-password', PASSWORD, ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let log = '';
  const url = await new Promise<string>((res, rej) => {
    // Seeding a large tenant takes minutes on a busy machine.
    const timer = setTimeout(() => {
      proc.kill('SIGTERM');
      rej(new Error(`the stand-in server did not start:\n${log}`));
    }, 900_000);
    const onData = (c: Buffer) => {
      log += c.toString();
      const m = /Listening on (http\S+)/.exec(log);
      if (m) {
        clearTimeout(timer);
        res(m[1]!.replace(/\/$/, ''));
      }
    };
    proc.stdout!.on('data', onData);
    proc.stderr!.on('data', onData);
    proc.on('exit', (code) => rej(new Error(`the stand-in server exited with ${code}:\n${log}`)));
  });
  // A server that dies under a test says so, with the end of what it wrote.
  let stopping = false;
  proc.on('exit', (code, signal) => {
    if (!stopping) console.error(`the stand-in server exited (${code ?? signal}):\n${log.slice(-4000)}`);
  });
  const api = `${url}/api`;
  let token = '';
  const login = async () => {
    const r = await fetch(`${api}/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', accept: 'application/json' },
      body: JSON.stringify({ email: OWNER, password: PASSWORD }),
    });
    token = ((await r.json()) as { data: { token: string } }).data.token;
  };
  return {
    url,
    api,
    dataDir,
    async faults(body) {
      const r = await fetch(`${api}/__faults`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      if (!r.ok) throw new Error(`faults: ${r.status}`);
    },
    async get(path) {
      const call = () =>
        fetch(`${api}/${path}`, {
          headers: { authorization: `Bearer ${token}`, 'x-tenant-id': '1', accept: 'application/json' },
        });
      if (!token) await login();
      let r = await call();
      if (r.status === 401) {
        // the token ran out (a test moved the server's clock on)
        await login();
        r = await call();
      }
      return r.json();
    },
    async stop() {
      stopping = true;
      if (proc.exitCode === null) {
        const exited = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** The body of a valid point-of-sale sale of one item to a seeded customer. */
export async function saleBody(server: StandIn) {
  const item = (await server.get('master/items?per_page=1&is_available_on_pos=1')).data.data[0];
  const customer = (await server.get('master/parties?per_page=1&is_customer=1')).data.data[0];
  return {
    customer_id: customer.id,
    warehouse_id: 1,
    invoice_date: new Date().toISOString().slice(0, 10),
    draft: false,
    payment_methods: [],
    items: [{ item_id: item.id, quantity: 1, unit_price: 10 }],
  };
}

/** Opens the client and signs in as the demo owner through the session store. */
export async function signIn(app: Desktop): Promise<void> {
  await app.open('/login');
  await app.waitFor('return !!window.__TULVAR_TEST__', 20_000);
  await app.executeAsync(
    `const ok = await window.__TULVAR_TEST__.session().login({ email: arguments[0], password: arguments[1] });
     if (!ok) throw new Error('sign-in refused');`,
    OWNER,
    PASSWORD,
  );
  await waitForStore(app);
}

export async function waitForStore(app: Desktop, timeoutMs = 30_000): Promise<void> {
  await app.waitFor(
    'return window.__TULVAR_TEST__ && window.__TULVAR_TEST__.activeStoreTenant() === 1',
    timeoutMs,
  );
}

/** The badge's text, or null while it is not shown. */
export function badgeText(app: Desktop): Promise<string | null> {
  return app.execute<string | null>(
    `const b = document.querySelector('[data-testid=sync-status-badge]'); return b ? b.textContent.trim() : null;`,
  );
}

/** The pid of this test's host: the tulvar-desktop process running with its data folder. */
export function hostPid(app: Desktop): number | null {
  const marker = `XDG_DATA_HOME=${app.folders.data}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (!cmd.split('\0')[0]!.endsWith('tulvar-desktop')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) return Number(entry);
    } catch {
      // the process went away meanwhile
    }
  }
  return null;
}

/** A test host of its own with a keyring and a stand-in server, the demo owner signed in. */
export interface SignedInDesktop {
  keyring: Keyring;
  server: StandIn;
  app: Desktop;
}

/** `env` adds to the host's environment (a private cupsd's, say). */
export async function startSignedInDesktop(
  scriptTimeoutMs = 120_000,
  env: Record<string, string> = {},
): Promise<SignedInDesktop> {
  await useTestHost();
  const started: Partial<SignedInDesktop> = {};
  try {
    started.keyring = await startKeyring();
    started.server = await startStandIn();
    started.app = await startDesktop({
      env: { ...started.keyring.env, ...env, TULVAR_API_BASE_URL: started.server.api },
    });
    await started.app.setScriptTimeout(scriptTimeoutMs);
    await signIn(started.app);
    return started as SignedInDesktop;
  } catch (failure) {
    await stopSignedInDesktop(started);
    throw failure;
  }
}

export async function stopSignedInDesktop(parts: Partial<SignedInDesktop>): Promise<void> {
  await parts.app?.stop();
  await parts.server?.stop();
  await parts.keyring?.stop();
}

/** The numbers of the POS invoices the server holds. */
export async function posInvoiceNumbers(server: StandIn): Promise<string[]> {
  const page = await server.get('sales/pos-invoices?per_page=1000');
  return page.data.data.map((i: { invoice_id: string | null }) => i.invoice_id);
}
