import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiSignIn, startServer, type StandInServer } from '../browser/harness';
import { startDesktop, type Desktop } from './harness';
import { startKeyring, type Keyring } from './keyring';

// Keyboard shortcuts in the real host with real X key presses: defaults, rebinding in the
// settings page, the binding surviving a restart and following the account to another device,
// and the command palette.
const PASSWORD = 'desktop-keys-pass-1';

describe('keyboard shortcuts on the desktop', () => {
  let server: StandInServer;
  let keyring: Keyring;
  let app: Desktop;
  const env = () => ({ ...keyring.env, TULVAR_API_BASE_URL: `${server.url}/api` });

  beforeAll(async () => {
    server = await startServer(['--demo-password', PASSWORD]);
    keyring = await startKeyring();
    app = await startDesktop({ env: env() });
  });

  afterAll(async () => {
    await app?.stop();
    await keyring?.stop();
    await server?.stop();
  });

  const pathOf = async (d: Desktop) => (await d.url()).replace('tulvar://app', '');

  async function waitForPath(d: Desktop, expected: string): Promise<void> {
    const until = Date.now() + 10_000;
    while ((await pathOf(d)) !== expected) {
      if (Date.now() > until) throw new Error(`expected ${expected}, still at ${await pathOf(d)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  const shows = (d: Desktop, text: string) =>
    d.waitFor(`return document.body.innerText.includes(${JSON.stringify(text)})`);

  /** Real key presses through the X server into the focused host window. */
  async function keys(d: Desktop, ...combos: string[]): Promise<void> {
    // No window manager under Xvfb: give this host's own window the input focus directly (after a
    // restart, or beside a second device, another host's window may share the display).
    const win = await d.hostWindow();
    await d.x('xdotool', ['windowfocus', '--sync', win]);
    await d.x('xdotool', ['key', '--delay', '30', ...combos]);
  }

  /** Signs in the way an earlier client left a session; the boot moves the tokens to the keychain. */
  async function signIn(d: Desktop, at: string): Promise<void> {
    await d.open('/login');
    await d.seedSession(await apiSignIn(server, 'owner@demo.test', PASSWORD));
    await openShell(d, at);
  }

  async function openShell(d: Desktop, at: string): Promise<void> {
    await d.open(at);
    await d.waitFor('return !!document.querySelector("[data-testid=sidebar]")', 15_000);
  }

  it('opens a screen from its default key, also from inside a text field', async () => {
    await signIn(app, '/sales/invoices');
    await keys(app, 'F2');
    await waitForPath(app, '/sales/invoices/create');

    // A letter typed into a field stays in the field; function keys still work there.
    await openShell(app, '/settings/shortcuts');
    await app.execute(
      `const i = document.createElement('input'); i.id = 'probe'; document.body.append(i); i.focus();`,
    );
    await keys(app, 'k', 'F3');
    await waitForPath(app, '/sales/quotations/create');
    expect(await app.execute('return document.getElementById("probe")?.value ?? "gone"')).toBe('k');
  });

  it('rebinds in settings at once, keeps it over a restart and on another device', async () => {
    await openShell(app, '/settings/shortcuts');
    const row = '[data-action="sales-invoice-new"]';
    await app.waitFor(`return document.querySelector('${row}')`);
    // Taking a key another action holds is refused with the holder's name.
    await app.click(await app.find(`${row} button`));
    await shows(app, 'Press the new key combination for New Sales Invoice… (Esc to cancel)');
    await keys(app, 'ctrl+k');
    await shows(app, 'Key already in use');
    await shows(app, 'Ctrl+K is assigned to "Command Palette". Disable or change that first.');

    await app.click(await app.find(`${row} button`));
    await keys(app, 'ctrl+shift+i');
    await app.waitFor(`return document.querySelector('${row} kbd').textContent.trim() === 'Ctrl+Shift+I'`);
    await app.execute(
      `[...document.querySelectorAll('.shortcut-settings button')].find((b) => b.textContent.trim() === 'Save').click()`,
    );
    await shows(app, 'Shortcuts saved');

    // At once: the old key does nothing, the new one opens the screen.
    await openShell(app, '/sales/invoices');
    await keys(app, 'F2');
    await new Promise((r) => setTimeout(r, 500));
    expect(await pathOf(app)).toBe('/sales/invoices');
    await keys(app, 'ctrl+shift+i');
    await waitForPath(app, '/sales/invoices/create');

    // After a restart of the host.
    app = await app.restart();
    await openShell(app, '/sales/invoices');
    await keys(app, 'ctrl+shift+i');
    await waitForPath(app, '/sales/invoices/create');

    // A second device with its own folders and nothing stored signs in and gets the binding.
    const other = await startDesktop({ env: env() });
    try {
      await signIn(other, '/sales/invoices');
      await other.waitFor(
        'return JSON.parse(localStorage.getItem("shortcuts.overrides") || "{}")["sales-invoice-new"] === "Ctrl+Shift+I"',
      );
      await keys(other, 'ctrl+shift+i');
      await waitForPath(other, '/sales/invoices/create');
    } finally {
      await other.stop();
    }
  });

  it('finds and runs an action from the palette by typing', async () => {
    await openShell(app, '/sales/invoices');
    await keys(app, 'ctrl+k');
    await app.waitFor('return document.activeElement?.dataset.testid === "command-palette-input"');
    await keys(app, 'p', 'a', 'r', 't');
    await app.waitFor('return document.querySelectorAll(".command-palette [data-action]").length === 2');
    // "New Party" and "Go to Parties": move to the second and run it.
    await keys(app, 'Down', 'Return');
    await waitForPath(app, '/master/parties');
    await app.waitFor('return !document.querySelector("[data-testid=command-palette-input]")?.offsetParent');
  });
});
