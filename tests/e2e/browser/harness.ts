// Browser end-to-end harness: the stand-in ERP server serving the built client, and Debian's
// Chromium driven by playwright-core (never a downloaded browser).
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../../..');

export interface StandInServer {
  url: string;
  proc: ChildProcess;
  dataDir: string;
  stop(): Promise<void>;
}

/**
 * Starts build/bin/tulvar-server on a free loopback port with the built client at "/". A large
 * seed (benchmarks) needs a longer `startupMs`.
 */
export async function startServer(extraArgs: string[] = [], startupMs = 30_000): Promise<StandInServer> {
  const dataDir = mkdtempSync(join(tmpdir(), 'tulvar-server-'));
  // Overridable so that parallel work can test its own builds.
  const binary = process.env.TULVAR_SERVER_BINARY ?? join(ROOT, 'build/bin/tulvar-server');
  const clientDir = process.env.TULVAR_CLIENT_DIST ?? join(ROOT, 'client/dist');
  const proc = spawn(binary, ['--port', '0', '--data-dir', dataDir, '--static', clientDir, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  const url = await new Promise<string>((res, rej) => {
    const timer = setTimeout(() => {
      proc.kill('SIGTERM');
      rej(new Error(`the stand-in server did not start:\n${log}`));
    }, startupMs);
    const onData = (c: Buffer) => {
      log += c.toString();
      const m = /Listening on (http\S+)/.exec(log);
      if (m) {
        clearTimeout(timer);
        res(m[1].replace(/\/$/, ''));
      }
    };
    proc.stdout!.on('data', onData);
    proc.stderr!.on('data', onData);
    proc.on('exit', (code) => rej(new Error(`the stand-in server exited with ${code}:\n${log}`)));
  });
  return {
    url,
    proc,
    dataDir,
    async stop() {
      if (proc.exitCode === null) {
        const exited = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Headless Chromium from Debian's package, with a fresh profile and no background traffic. */
export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** Tokens and user record of a sign-in made straight against the server's API. */
export interface ApiSession {
  token: string;
  refresh: string;
  user: Record<string, unknown>;
}

export async function apiSignIn(server: StandInServer, email: string, password: string): Promise<ApiSession> {
  const r = await fetch(`${server.url}/api/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  if (r.status !== 200) throw new Error(`sign-in of ${email} answered ${r.status}: ${await r.text()}`);
  const { data } = (await r.json()) as {
    data: { token: string; refresh_token: string; user: Record<string, unknown> };
  };
  return { token: data.token, refresh: data.refresh_token, user: data.user };
}

/**
 * Puts the session (if any) into local storage before the client first boots in this context,
 * with the development notice already dismissed; later reloads keep whatever the page did.
 */
export async function seedSession(context: BrowserContext, session: ApiSession | null): Promise<void> {
  await context.addInitScript(
    ({ s }) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('dev-notice-dismissed', '1');
      if (s) {
        localStorage.setItem('auth_token', s.token);
        localStorage.setItem('refresh_token', s.refresh);
        localStorage.setItem('auth_user', JSON.stringify(s.user));
      }
    },
    { s: session },
  );
}
