import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Desktop } from './harness';
import type { Keyring } from './keyring';
import { saleBody, type StandIn, startSignedInDesktop, stopSignedInDesktop } from './offlineSupport';

// The main window and a preview window of one host share one session and one outbox.
describe('one session across the host windows', () => {
  let keyring: Keyring;
  let server: StandIn;
  let app: Desktop;

  beforeAll(async () => {
    ({ keyring, server, app } = await startSignedInDesktop(60_000));
  }, 600_000);

  afterAll(() => stopSignedInDesktop({ app, server, keyring }));

  it('a preview open across an access-token expiry: both stay signed in, the sales go once, no reload', async () => {
    const invoice = await saleBody(server);
    const countInvoices = async () =>
      (await server.get('sales/pos-invoices?per_page=1')).data.total as number;
    const before = await countInvoices();
    const main = await app.windowHandle();

    // Sales wait on the device while the server is away.
    await server.faults({ outage: 502 });
    await app.executeAsync(`await window.__TULVAR_TEST__.resource('master/items').list({}); return null;`);
    await app.executeAsync(
      `const T = window.__TULVAR_TEST__;
       for (let n = 1; n <= 3; n++)
         await T.SalesOutbox.enqueue((reference) => ({ invoice: arguments[0], slip: { reference, grandTotal: n } }));
       window.__pageMark = 'kept';
       return null;`,
      invoice,
    );

    await app.executeAsync(
      `await window.__TULVAR__.invoke('open_preview_window', { path: '/print/bulk-preview' }); return null;`,
    );
    let preview = '';
    for (const until = Date.now() + 15_000; !preview && Date.now() < until;) {
      preview = (await app.windowHandles()).find((h) => h !== main) ?? '';
    }
    expect(preview).not.toBe('');
    await app.switchToWindow(preview);
    // The preview borrows the session (its guarded route stays) and leaves the store alone.
    await app.waitFor(
      `const T = window.__TULVAR_TEST__;
       return T && T.session().isAuthenticated && location.pathname === '/print/bulk-preview' && window.__TULVAR_WINDOW__ === 'preview';`,
      20_000,
    );
    expect(await app.execute('return window.__TULVAR_TEST__.activeStoreTenant()')).toBeNull();

    // Both windows' access tokens run out; then the server comes back.
    await server.faults({ clock_offset_seconds: 2 * 3600 });
    await server.faults({ outage: 0 });

    // The preview's first call meets the expiry and gets the session renewed by the main window.
    const previewCall = await app.executeAsync<number>(
      `const page = await window.__TULVAR_TEST__.resource('master/parties').list({ per_page: 1 });
       return page.total;`,
    );
    expect(previewCall).toBeGreaterThan(0);

    // The main window drains once the connection is up again (its probe sees the server).
    await app.switchToWindow(main);
    await app.waitFor(
      `const T = window.__TULVAR_TEST__;
       return T.connection().state === 'up' && T.SalesOutbox.counts.pending === 0 && !T.SalesOutbox.draining;`,
      45_000,
    );
    const mainState = await app.executeAsync<{
      signedIn: boolean;
      mark: string;
      state: string;
      token: unknown;
    }>(
      `const T = window.__TULVAR_TEST__;
       await T.resource('master/items').list({ per_page: 1 });
       return {
         signedIn: T.session().isAuthenticated,
         mark: window.__pageMark,
         state: T.connection().state,
         token: await window.__TULVAR__.invoke('token_get', { kind: 'auth_token' }),
       };`,
    );
    expect(mainState).toMatchObject({ signedIn: true, mark: 'kept', state: 'up' });
    expect(typeof mainState.token).toBe('string');
    // Back to the real time, so the test's own token (issued before the shift) reads the count.
    await server.faults({ clock_offset_seconds: 0 });
    expect(await countInvoices()).toBe(before + 3);

    await app.switchToWindow(preview);
    expect(
      await app.executeAsync<boolean>(
        `await window.__TULVAR_TEST__.resource('master/items').list({ per_page: 1 });
         return window.__TULVAR_TEST__.session().isAuthenticated;`,
      ),
    ).toBe(true);
    await app.switchToWindow(main);
  });
});
