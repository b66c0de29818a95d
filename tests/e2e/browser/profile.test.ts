import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, startServer, type StandInServer } from './harness';

// The account pages against the stand-in server: name, password, and the device sessions.
const PASSWORD = 'Demo-pass-2024';

let server: StandInServer;
let browser: Browser;
const contexts: BrowserContext[] = [];

const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000 });

async function signedInPage(email: string, password = PASSWORD): Promise<Page> {
  const context = await browser.newContext();
  contexts.push(context);
  await context.addInitScript(() => localStorage.setItem('dev-notice-dismissed', '1'));
  const page = await context.newPage();
  await page.goto(`${server.url}/login`);
  await page.getByTestId('identifier').fill(email);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByTestId('password').fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.waitForURL(`${server.url}/`);
  return page;
}

async function me(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const res = await fetch('/api/auth/me', {
      headers: { Authorization: `Bearer ${localStorage.getItem('auth_token')}`, Accept: 'application/json' },
    });
    return res.status;
  });
}

beforeAll(async () => {
  server = await startServer(['--faults', '--demo-password', PASSWORD]);
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const c of contexts.splice(0)) await c.close();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('profile pages', () => {
  it('a staff member renames themselves; the owner sees everything read-only', async () => {
    const page = await signedInPage('cashier@demo.test');
    await page.goto(`${server.url}/settings/profile?tab=unknown`);
    await poll(() => page.getByTestId('profile-name').inputValue()).toBe('Counter Cashier');
    await page.getByText('Email address cannot be changed.').waitFor();
    await poll(() => page.locator('#profile-since').inputValue()).toMatch(/^\d{1,2} [A-Z][a-z]+ \d{4}$/);

    await page.getByTestId('profile-name').fill('  ');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByText('Name is required').waitFor();
    await page.getByTestId('profile-name').fill('Counter Cashier Two');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByText('Profile updated').waitFor();
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('auth_user')!).name)).toBe(
      'Counter Cashier Two',
    );

    const owner = await signedInPage('owner@demo.test');
    await owner.goto(`${server.url}/settings/profile`);
    await owner.getByTestId('owner-note').waitFor();
    expect(await owner.getByRole('button', { name: 'Save Changes' }).count()).toBe(0);
    expect(await owner.getByTestId('profile-name').getAttribute('readonly')).not.toBeNull();
  });

  it('changing the password: strength, checks, a wrong current password, then success', async () => {
    const target = await signedInPage('owner@second.test');
    await target.goto(`${server.url}/settings/profile?tab=password`);
    await target.getByTestId('new-password').fill('abcdefgh');
    await target.getByTestId('password-strength').getByText('Fair').waitFor();
    await target.getByTestId('new-password').fill('Abcdefg1!');
    await target.getByTestId('password-strength').getByText('Strong').waitFor();

    await target.getByTestId('confirm-password').fill('Abcdefg2!');
    await target.getByRole('button', { name: 'Change Password' }).click();
    await target.getByText('Current password is required').waitFor();
    await target.getByText('Passwords do not match').waitFor();

    await target.getByTestId('current-password').fill('not-the-password');
    await target.getByTestId('confirm-password').fill('Abcdefg1!');
    await target.getByRole('button', { name: 'Change Password' }).click();
    await target.getByText('The current password is incorrect.').waitFor();

    await target.getByTestId('current-password').fill(PASSWORD);
    await target.getByRole('button', { name: 'Change Password' }).click();
    await target.getByText('Password changed successfully').waitFor();
    expect(await target.getByTestId('current-password').inputValue()).toBe('');
  });

  it('the sessions list: the old address lands on it, one device signs out the others', async () => {
    const other = await signedInPage('owner@demo.test');
    const page = await signedInPage('owner@demo.test');
    await page.goto(`${server.url}/profile/sessions`);
    await page.waitForURL(`${server.url}/settings/profile?tab=sessions`);
    const cards = page.getByTestId('session-card');
    await poll(() => cards.count()).toBeGreaterThanOrEqual(2);
    await poll(() => page.getByText('Current', { exact: true }).count()).toBe(1);
    await poll(() => cards.first().textContent()).toMatch(/Web Browser.*127\.0\.0\.1 · Active just now/);

    await page.getByTestId('sign-out-others').click();
    await page.getByText('All other sessions signed out').waitFor();
    await poll(() => cards.count()).toBe(1);
    expect(await me(other)).toBe(401);
    expect(await me(page)).toBe(200);
  });
});
