import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './harness';
import { OWNER, startStandIn, type StandIn } from './offlineSupport';

// The first thing a new user sees: the host started as ./run.sh starts it (the server address in
// TULVAR_API_BASE_URL, no route given), on a fresh profile, navigating its window by itself.
describe('first start', () => {
  let server: StandIn;
  let app: Desktop;

  beforeAll(async () => {
    server = await startStandIn();
    app = await startDesktop({ env: { TULVAR_API_BASE_URL: server.api } });
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
    await server?.stop();
  });

  it('opens on the sign-in screen, and "Continue" leads to the password field with the cursor in it', async () => {
    await app.waitFor('return document.querySelector("[data-testid=auth-title]")', 20_000);
    expect(
      await app.execute<string>('return document.querySelector("[data-testid=auth-title]").textContent'),
    ).toBe('Welcome back');
    expect(await app.execute<string>('return location.pathname')).toBe('/login');
    expect(await app.execute<string>('return document.body.textContent')).not.toContain('Page Not Found');

    await app.type(await app.find('[data-testid=identifier]'), OWNER);
    const submit = await app.find('form button[type=submit]');
    expect(
      await app.execute<string>('return document.querySelector("form button[type=submit]").textContent'),
    ).toBe('Continue');
    await app.click(submit);
    await app.waitFor('return document.querySelector("[data-testid=password]")', 15_000);
    expect(
      await app.execute<string | null>('return document.activeElement.getAttribute("data-testid")'),
    ).toBe('password');
  });
});
