// Desktop end-to-end harness: a private Xvfb, WebKitWebDriver and the real host
// (`tulvar-desktop --automation`) with throw-away XDG folders, and a small W3C WebDriver client.
//
//   const app = await startDesktop();
//   await app.open('/');
//   const text = await app.executeAsync<string>('return window.__TULVAR__ ? "desktop" : "browser"');
//   await app.stop();
import { spawn, type ChildProcess } from 'node:child_process';
import {
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
  chmodSync,
  existsSync,
  rmSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const ROOT = resolve(import.meta.dirname, '../../..');
/** The host under test; TULVAR_DESKTOP_BINARY picks another build (the benchmark host). */
export const hostBinary = () => process.env.TULVAR_DESKTOP_BINARY ?? join(ROOT, 'build/bin/tulvar-desktop');
export const APP_ORIGIN = 'tulvar://app';

const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export interface DesktopOptions {
  /** Extra environment for the host (through the driver, which starts it). */
  env?: Record<string, string>;
  /** Reuse the folders of an earlier run (to prove state survives a restart). */
  folders?: DesktopFolders;
}

export interface DesktopFolders {
  root: string;
  data: string;
  cache: string;
  config: string;
  home: string;
  bin: string;
  /** Each URL or path handed to the system opener, one per line. */
  openerLog: string;
  /** Scripted dialogs: shown.jsonl (what was shown) and answers ("yes"/"no" per line). */
  dialogs: string;
}

export function makeFolders(): DesktopFolders {
  const root = mkdtempSync(join(tmpdir(), 'tulvar-desktop-'));
  const f: DesktopFolders = {
    root,
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    config: join(root, 'config'),
    home: join(root, 'home'),
    bin: join(root, 'bin'),
    openerLog: join(root, 'opened.log'),
    dialogs: join(root, 'dialogs'),
  };
  for (const dir of [f.data, f.cache, f.config, f.home, f.bin, f.dialogs])
    mkdirSync(dir, { recursive: true });
  // The system opener seen by the host: records what it was asked to open instead of opening it.
  const opener = join(f.bin, 'xdg-open');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${f.openerLog}'\n`);
  chmodSync(opener, 0o755);
  return f;
}

export async function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as { port: number }).port;
      srv.close(() => res(port));
    });
  });
}

/** A private X server; resolves with its display name once it accepts clients. */
export async function startXvfb(): Promise<{ display: string; proc: ChildProcess }> {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise<string>((res, rej) => {
    let out = '';
    const timer = setTimeout(() => rej(new Error('Xvfb did not start within 10 s')), 10_000);
    proc.stdio[3]!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) {
        clearTimeout(timer);
        res(`:${out.trim()}`);
      }
    });
    proc.on('exit', (code) => rej(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, proc };
}

class WebDriverError extends Error {}

export class Desktop {
  constructor(
    readonly folders: DesktopFolders,
    readonly display: string,
    private readonly base: string,
    private readonly sessionId: string,
    private readonly driver: ChildProcess,
    private readonly xvfb: ChildProcess | null,
    private readonly env: Record<string, string>,
  ) {}

  private async request<T>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new WebDriverError(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  /** Loads a path of the embedded client (or any absolute URL) in the main window. */
  async open(pathOrUrl: string): Promise<void> {
    const url = /^[a-z]+:/.test(pathOrUrl) ? pathOrUrl : `${APP_ORIGIN}${pathOrUrl}`;
    await this.request('POST', '/url', { url });
  }

  /** Raises WebDriver's limit for one script run (30 s by default). */
  async setScriptTimeout(ms: number): Promise<void> {
    await this.request('POST', '/timeouts', { script: ms });
  }

  async url(): Promise<string> {
    return this.request<string>('GET', '/url');
  }

  /** The handles of the host's windows under automation (the main window and a preview). */
  async windowHandles(): Promise<string[]> {
    return this.request<string[]>('GET', '/window/handles');
  }

  /** The handle of the window that commands go to now. */
  async windowHandle(): Promise<string> {
    return this.request<string>('GET', '/window');
  }

  /** Sends the next commands to another window. */
  async switchToWindow(handle: string): Promise<void> {
    await this.request('POST', '/window', { handle });
  }

  /**
   * Waits until the host's own first page has loaded. The host starts loading it as it comes up;
   * a test navigation sent before that load ends can be replaced by it a moment later.
   */
  async settleFirstPage(timeoutMs = 20_000): Promise<void> {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        const url = await this.url();
        if (
          url.startsWith(APP_ORIGIN) &&
          (await this.execute<string>('return document.readyState')) === 'complete'
        )
          return;
      } catch {
        // the page is being replaced
      }
      if (Date.now() > until) throw new Error("the host's first page did not load");
      await sleep(50);
    }
  }

  async execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.request<T>('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` as the body of an async function; its return value is the result. */
  async executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: typeof e === 'string' ? e : String(e && e.message || e) }));`;
    const r = await this.request<{ ok: boolean; v: T; e: string }>('POST', '/execute/async', {
      script: wrapped,
      args,
    });
    if (!r.ok) throw new Error(r.e);
    return r.v;
  }

  async find(selector: string): Promise<string> {
    const el = await this.request<Record<string, string>>('POST', '/element', {
      using: 'css selector',
      value: selector,
    });
    return el[W3C_ELEMENT];
  }

  async findByText(text: string, timeoutMs = 10_000): Promise<string> {
    const xpath = `//*[normalize-space(text())=${JSON.stringify(text)}]`;
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        const el = await this.request<Record<string, string>>('POST', '/element', {
          using: 'xpath',
          value: xpath,
        });
        return el[W3C_ELEMENT];
      } catch (e) {
        if (Date.now() > until) throw e;
        await sleep(100);
      }
    }
  }

  async click(element: string): Promise<void> {
    await this.request('POST', `/element/${element}/click`, {});
  }

  async type(element: string, text: string): Promise<void> {
    await this.request('POST', `/element/${element}/value`, { text });
  }

  /** Clicks an element with modifier keys held, through the Actions API. */
  async clickWith(element: string, modifiers: ('Meta' | 'Control' | 'Shift' | 'Alt')[]): Promise<void> {
    const codes = { Meta: '\uE03D', Control: '\uE009', Shift: '\uE008', Alt: '\uE00A' };
    const down = modifiers.map((m) => ({ type: 'keyDown', value: codes[m] }));
    const up = modifiers.map((m) => ({ type: 'keyUp', value: codes[m] }));
    const pause = { type: 'pause', duration: 0 };
    await this.request('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: [...down, pause, pause, pause, ...up] },
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            ...modifiers.map(() => pause),
            { type: 'pointerMove', origin: { [W3C_ELEMENT]: element }, x: 0, y: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
            ...modifiers.map(() => pause),
          ],
        },
      ],
    });
    await this.request('DELETE', '/actions');
  }

  async screenshot(file: string): Promise<void> {
    const png = await this.request<string>('GET', '/screenshot');
    writeFileSync(file, Buffer.from(png, 'base64'));
  }

  /** Waits until `probe` (a script body returning a value) returns something truthy. */
  async waitFor<T>(probe: string, timeoutMs = 10_000): Promise<T> {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.execute<T>(probe);
      if (v) return v;
      if (Date.now() > until) throw new Error(`timed out waiting for: ${probe}`);
      await sleep(100);
    }
  }

  /**
   * Leaves a session in local storage the way an earlier client did; the next boot moves the
   * tokens to the keychain. Waits for the sign-in screen first: until the page has read the
   * keychain, its start-up would clear what is seeded here.
   */
  async seedSession(s: { token: string; refresh: string; user: unknown }): Promise<void> {
    await this.waitFor('return document.querySelector("[data-testid=auth-title]")', 15_000);
    await this.execute(
      `localStorage.setItem('dev-notice-dismissed', '1');
       localStorage.setItem('auth_token', arguments[0]);
       localStorage.setItem('refresh_token', arguments[1]);
       localStorage.setItem('auth_user', JSON.stringify(arguments[2]));`,
      s.token,
      s.refresh,
      s.user,
    );
  }

  /** Runs a command of the X session (xdotool and friends) on this display. */
  async x(command: string, args: string[]): Promise<string> {
    return new Promise((res, rej) => {
      const p = spawn(command, args, { env: { ...process.env, DISPLAY: this.display } });
      let out = '';
      p.stdout.on('data', (c: Buffer) => (out += c.toString()));
      p.on('exit', (code) =>
        code === 0 ? res(out) : rej(new Error(`${command} ${args.join(' ')} exited ${code}`)),
      );
    });
  }

  openedUrls(): string[] {
    return existsSync(this.folders.openerLog)
      ? readFileSync(this.folders.openerLog, 'utf8').split('\n').filter(Boolean)
      : [];
  }

  shownDialogs(): { type: string; title: string; text: string; kind: string; buttons: string }[] {
    const file = join(this.folders.dialogs, 'shown.jsonl');
    return existsSync(file)
      ? readFileSync(file, 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l))
      : [];
  }

  answerDialogs(...answers: ('yes' | 'no')[]): void {
    writeFileSync(join(this.folders.dialogs, 'answers'), answers.map((a) => `${a}\n`).join(''));
  }

  /** Ends the session (the host quits) but keeps Xvfb and the folders, for a restart. */
  async closeSession(): Promise<void> {
    try {
      await this.request('DELETE', '');
    } catch {
      // the host may already be gone
    }
    await stopProcess(this.driver);
  }

  /** Starts the host again in the same X server and folders. */
  async restart(): Promise<Desktop> {
    const host = this.hostPid();
    await this.closeSession();
    await this.hostGone(host);
    await this.windowsGone();
    return launch(this.folders, this.display, this.xvfb, this.env);
  }

  // The next host shares this one's folders: it must not start beside a host still shutting down.
  private async hostGone(pid: number | null): Promise<void> {
    if (pid === null) return;
    const alive = () =>
      existsSync(`/proc/${pid}`) && !/^State:\s*Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
    const until = Date.now() + 15_000;
    while (alive()) {
      if (Date.now() > until) {
        process.kill(pid, 'SIGKILL');
        return;
      }
      await sleep(100);
    }
  }

  /** The X window id of this desktop's own main window (another desktop may share the display). */
  async hostWindow(timeoutMs = 15_000): Promise<string> {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const pid = this.hostPid();
      try {
        if (pid !== null) {
          const found = await this.x('xdotool', [
            'search',
            '--onlyvisible',
            '--pid',
            String(pid),
            '--name',
            '^Tulvar ERP',
          ]);
          const win = found.trim().split('\n')[0];
          if (win) return win;
        }
      } catch {
        // xdotool exits 1 while no window matches
      }
      if (Date.now() > until) throw new Error('the host has no visible main window');
      await sleep(100);
    }
  }

  // The session's end can answer before the host's window is destroyed; a test that looks its
  // window up by title must not find the old one beside the new.
  private async windowsGone(): Promise<void> {
    const until = Date.now() + 15_000;
    while (Date.now() < until) {
      try {
        await this.x('xdotool', ['search', '--onlyvisible', '--name', '^Tulvar ERP']);
      } catch {
        return; // xdotool exits 1 when no window matches
      }
      await sleep(100);
    }
  }

  /**
   * The pid of this desktop's host: the tulvar-desktop process running with this desktop's own
   * home folder, found through /proc (the host names its main thread, so the executable is matched,
   * not the process name). Null when there is none.
   */
  hostPid(): number | null {
    const home = `HOME=${this.folders.home}`;
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
      try {
        const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] ?? '';
        if (!/\/tulvar-desktop(-bench)?$/.test(argv0)) continue;
        if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(home)) return Number(pid);
      } catch {
        // gone between the listing and the read
      }
    }
    return null;
  }

  /** The host's peak resident memory so far (VmHWM, MiB); null when the host has exited. */
  hostPeakRssMiB(): number | null {
    const pid = this.hostPid();
    try {
      const kib =
        pid === null ? null : /^VmHWM:\s*(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      return kib ? Number(kib[1]) / 1024 : null;
    } catch {
      return null;
    }
  }

  async stop(options: { keepFolders?: boolean } = {}): Promise<void> {
    await this.closeSession();
    if (this.xvfb) await stopProcess(this.xvfb);
    // WebKit's helper processes may still be writing their caches for a moment after the host exits;
    // a folder left in the temporary directory is not a failure of the test that used it.
    if (!options.keepFolders) {
      try {
        rmSync(this.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch (e) {
        console.warn(`left ${this.folders.root} behind: ${(e as Error).message}`);
      }
    }
  }
}

async function stopProcess(p: ChildProcess): Promise<void> {
  if (p.exitCode !== null || p.signalCode !== null) return;
  const exited = new Promise<void>((res) => p.once('exit', () => res()));
  p.kill('SIGTERM');
  const timer = setTimeout(() => p.kill('SIGKILL'), 5_000);
  await exited;
  clearTimeout(timer);
}

async function launch(
  folders: DesktopFolders,
  display: string,
  xvfb: ChildProcess | null,
  extraEnv: Record<string, string>,
): Promise<Desktop> {
  const binary = hostBinary();
  if (!existsSync(binary)) throw new Error(`${binary} is missing: run scripts/build.sh first`);
  const port = await freePort();
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    DISPLAY: display,
    NO_AT_BRIDGE: '1',
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_CONFIG_HOME: folders.config,
    // Mesa's shader cache is written by WebKit's helpers after the host has gone; nothing here needs it.
    MESA_SHADER_CACHE_DISABLE: 'true',
    PATH: `${folders.bin}:${process.env.PATH}`,
    TULVAR_TEST_DIALOGS: folders.dialogs,
    ...extraEnv,
  };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driver.stdout!.on('data', (c: Buffer) => (driverLog += c.toString()));
  driver.stderr!.on('data', (c: Buffer) => (driverLog += c.toString()));
  const base = `http://127.0.0.1:${port}`;
  const until = Date.now() + 15_000;
  for (;;) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > until) throw new Error(`WebKitWebDriver did not start:\n${driverLog}`);
    await sleep(50);
  }
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation'] },
        },
      },
    }),
  });
  const json = (await res.json()) as { value: { sessionId: string; message?: string } };
  if (!res.ok) {
    await stopProcess(driver);
    throw new Error(`could not start the host under WebDriver: ${json.value.message}\n${driverLog}`);
  }
  const desktop = new Desktop(folders, display, base, json.value.sessionId, driver, xvfb, extraEnv);
  await desktop.settleFirstPage();
  return desktop;
}

/** Starts Xvfb, WebKitWebDriver and the host. */
export async function startDesktop(options: DesktopOptions = {}): Promise<Desktop> {
  const folders = options.folders ?? makeFolders();
  const { display, proc } = await startXvfb();
  try {
    return await launch(folders, display, proc, options.env ?? {});
  } catch (e) {
    await stopProcess(proc);
    throw e;
  }
}
