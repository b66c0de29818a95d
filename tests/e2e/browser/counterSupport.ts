// Shared set-up of the counter's browser tests: one stand-in server with its fault controls, one
// browser, the owner signed in through the API, pages opened as any signed-in user (optionally on
// a driven clock), and the API called as the owner.
import { expect } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
  apiSignIn,
  launchBrowser,
  seedSession,
  startServer,
  type ApiSession,
  type StandInServer,
} from './harness';

export const PASSWORD = 'Demo-pass-2024';

export const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000 });

export interface Counter {
  server: StandInServer;
  browser: Browser;
  owner: ApiSession;
  /** Calls the stand-in's API as the owner; answers the parsed body. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  api(method: string, path: string, body?: unknown): Promise<any>;
  signIn(email: string): Promise<ApiSession>;
  /** A page in a new context signed in as `session`; with `time`, its clock is installed there. */
  pageAs(session: ApiSession, time?: number): Promise<Page>;
  stop(): Promise<void>;
}

export async function startCounter(): Promise<Counter> {
  const server = await startServer(['--faults', '--demo-password', PASSWORD]);
  const browser = await launchBrowser();
  const owner = await apiSignIn(server, 'owner@demo.test', PASSWORD);
  const contexts: BrowserContext[] = [];
  return {
    server,
    browser,
    owner,
    async api(method, path, body) {
      const res = await fetch(`${server.url}/api/${path}`, {
        method,
        headers: {
          'Content-Type': 'application/json',
          Accept: 'application/json',
          Authorization: `Bearer ${owner.token}`,
          'X-Tenant-ID': String(owner.user.tenant_id),
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return res.json();
    },
    signIn: (email) => apiSignIn(server, email, PASSWORD),
    async pageAs(session, time) {
      const context = await browser.newContext();
      contexts.push(context);
      await seedSession(context, session);
      const page = await context.newPage();
      if (time !== undefined) await page.clock.install({ time });
      return page;
    },
    async stop() {
      for (const c of contexts) await c.close();
      await browser.close();
      await server.stop();
    },
  };
}
