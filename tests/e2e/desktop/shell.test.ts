import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setTimeout as sleep } from 'node:timers/promises';
import { apiSignIn, startServer, type StandInServer } from '../browser/harness';
import { startDesktop, type Desktop } from './harness';
import { startKeyring, type Keyring } from './keyring';

// The client's start-up and shell inside the real host, talking to the stand-in server, with
// the tokens in a private keychain.
const PASSWORD = 'desktop-shell-pass-1';

describe('client shell in the desktop host', () => {
  let server: StandInServer;
  let keyring: Keyring;
  let app: Desktop;

  beforeAll(async () => {
    server = await startServer(['--demo-password', PASSWORD]);
    keyring = await startKeyring();
    app = await startDesktop({ env: { ...keyring.env, TULVAR_API_BASE_URL: `${server.url}/api` } });
  });

  afterAll(async () => {
    await app?.stop();
    await keyring?.stop();
    await server?.stop();
  });

  const path = async () => (await app.url()).replace('tulvar://app', '');
  const shellShown = () =>
    app.waitFor<boolean>('return !!document.querySelector("[data-testid=sidebar]")', 15_000);

  it('boots signed out to the sign-in page and is detected as the desktop', async () => {
    await app.open('/');
    await app.waitFor('return document.querySelector("[data-testid=auth-title]")', 15_000);
    expect(await path()).toBe('/login?redirect=%2F');
    expect(await app.execute<string>('return typeof window.__TULVAR__.invoke')).toBe('function');
    // No service worker under the host's own scheme.
    expect(
      await app.execute<boolean>('return !!(navigator.serviceWorker && navigator.serviceWorker.controller)'),
    ).toBe(false);
  });

  it('shows the desktop-only menu entry once signed in', async () => {
    await app.seedSession(await apiSignIn(server, 'owner@demo.test', PASSWORD));
    await app.open('/sales/invoices');
    await shellShown();
    await app.click(await app.findByText('Settings'));
    await app.findByText('Keyboard Shortcuts');
    // The tokens went to the keychain; only the user record stays in local storage.
    expect(
      await app.execute('return [localStorage.getItem("auth_token"), !!localStorage.getItem("auth_user")]'),
    ).toEqual([null, true]);
  });

  it('opens the printer page from the host menu', async () => {
    await app.open('/sales/invoices');
    await shellShown();
    // Choose "Tulvar ERP" > "Printer Settings…" with the mouse, as a user would.
    const win = (await app.x('xdotool', ['search', '--name', '^Tulvar ERP$'])).trim().split('\n')[0];
    const geometry = await app.x('xdotool', ['getwindowgeometry', '--shell', win]);
    const x = Number(/X=(\d+)/.exec(geometry)![1]);
    const y = Number(/Y=(\d+)/.exec(geometry)![1]);
    await app.x('xdotool', ['mousemove', String(x + 40), String(y + 12), 'click', '1']);
    await sleep(400);
    await app.x('xdotool', ['mousemove', String(x + 80), String(y + 62), 'click', '1']);
    await app.waitFor('return location.pathname === "/settings/printer"');
    await app.findByText('Set up the receipt / POS printer used for fast, silent printing.');
  });

  it('keeps the session across a restart of the host', async () => {
    app = await app.restart();
    await app.open('/sales/invoices');
    await shellShown();
    expect(await path()).toBe('/sales/invoices');
  });
});
