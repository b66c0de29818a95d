import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, startServer, type StandInServer } from './harness';

// Every way into the application, against the stand-in server: password, company choice,
// one-time code, second factor, forgotten password, invitation, and the sign-in-hours watch.
const PASSWORD = 'Demo-pass-2024';

interface OutboxEntry {
  id: number;
  channel: string;
  recipient: string;
  subject: string;
  body: string;
}

let server: StandInServer;
let browser: Browser;
let context: BrowserContext;

// Answers of the stand-in server as the tests read them.
interface Answer {
  data?: any; // eslint-disable-line @typescript-eslint/no-explicit-any
  code?: string;
  message?: string;
}

async function apiCall(method: string, path: string, body?: unknown, token?: string): Promise<Answer> {
  const res = await fetch(`${server.url}/api/${path}`, {
    method,
    headers: {
      'Content-Type': 'application/json',
      Accept: 'application/json',
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

async function outbox(recipient: string): Promise<OutboxEntry[]> {
  const { data } = await apiCall('GET', '__dev/outbox');
  return (data as OutboxEntry[]).filter((e) => e.recipient === recipient);
}

/** The newest entry for the recipient after `afterId`, waiting briefly for it to arrive. */
async function nextMessage(recipient: string, afterId = 0): Promise<OutboxEntry> {
  for (let i = 0; i < 50; i++) {
    const found = (await outbox(recipient)).filter((e) => e.id > afterId).at(-1);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing was sent to ${recipient}`);
}

const codeIn = (entry: OutboxEntry) => /\b(\d{6})\b/.exec(entry.body)![1];
const lastId = async (recipient: string) => (await outbox(recipient)).at(-1)?.id ?? 0;

async function newPage(): Promise<Page> {
  context = await browser.newContext();
  // The first-visit notice of the shell would cover the pages under test.
  await context.addInitScript(() => localStorage.setItem('dev-notice-dismissed', '1'));
  return context.newPage();
}

const title = (page: Page) => page.getByTestId('auth-title');
const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 15_000 });

async function enterIdentifier(page: Page, identifier: string) {
  await page.goto(`${server.url}/login`);
  await page.getByTestId('identifier').fill(identifier);
  await page.getByRole('button', { name: 'Continue' }).click();
}

async function signedInUser(page: Page): Promise<Record<string, unknown> | null> {
  return page.evaluate(() => JSON.parse(localStorage.getItem('auth_user') ?? 'null'));
}

async function passwordSignIn(page: Page, identifier: string, password = PASSWORD) {
  await enterIdentifier(page, identifier);
  await poll(() => title(page).textContent()).toBe('Enter your password');
  await page.getByTestId('password').fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

beforeAll(async () => {
  server = await startServer(['--faults', '--demo-password', PASSWORD]);
  browser = await launchBrowser();
});

afterEach(async () => {
  await context?.close();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('sign-in', () => {
  it('one account with a password: identifier and password errors, then home', async () => {
    const page = await newPage();
    await page.goto(`${server.url}/pos`);
    await page.waitForURL(/\/login\?redirect=%2Fpos$/);
    await poll(() => title(page).textContent()).toBe('Welcome back');

    await page.getByTestId('identifier').fill('abc');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Enter a valid email address or phone number.').waitFor();
    await page.getByTestId('identifier').fill('nobody@demo.test');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText("We couldn't find an account with those details.").waitFor();

    await page.getByTestId('identifier').fill('owner@demo.test');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Signing into Demo Traders').waitFor();
    await page.getByTestId('password').fill('short');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText('Password must be at least 6 characters').waitFor();
    await page.getByTestId('password').fill('wrong-password');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText('Login failed. Please check your credentials.').waitFor();
    expect(new URL(page.url()).pathname).toBe('/login');

    await page.getByTestId('password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForURL(`${server.url}/pos`);
    expect(await signedInUser(page)).toMatchObject({
      email: 'owner@demo.test',
      tenant_id: 1,
      is_owner: true,
    });
    expect(await page.evaluate(() => localStorage.getItem('app_timezone'))).toBe('Asia/Kolkata');

    // Signed in, the sign-in page sends the user home.
    await page.goto(`${server.url}/login`);
    await page.waitForURL(`${server.url}/`);
  });

  it('a phone number of two companies asks which one, and Back returns to the choice', async () => {
    const page = await newPage();
    await enterIdentifier(page, '98765 43210');
    await poll(() => title(page).textContent()).toBe('Choose your company');
    const cards = page.getByTestId('tenant-card');
    await poll(() => cards.allTextContents()).toEqual([
      'Demo TradersSigning in as Demo O.',
      'Second StoreSigning in as Second O.',
    ]);
    await cards.nth(1).click();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Signing into Second Store').waitFor();
    await page.getByRole('button', { name: '← Back' }).click();
    await poll(() => title(page).textContent()).toBe('Choose your company');

    await cards.nth(1).click();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByTestId('password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForURL(`${server.url}/`);
    expect(await signedInUser(page)).toMatchObject({ email: 'owner@second.test', tenant_id: 2 });
  });

  it('a one-time code: channel choice, countdown, resend, wrong code, then signed in', async () => {
    const page = await newPage();
    await page.clock.install();
    await enterIdentifier(page, 'cashier@demo.test');
    await page.getByRole('button', { name: 'Use a one-time code' }).click();
    await poll(() => title(page).textContent()).toBe('Sign in with a one-time code');
    await page.getByText("We'll send a one-time code to cashier@demo.test.").waitFor();
    await poll(() => page.locator('[data-testid^="channel-"]').allTextContents()).toEqual([
      'SMS',
      'WhatsApp',
      'Email',
    ]);
    // An email identifier starts on email; the cashier picks SMS.
    expect(await page.getByTestId('channel-email').getAttribute('aria-checked')).toBe('true');
    await page.getByTestId('channel-sms').click();

    const before = await lastId('9812345670');
    await page.getByRole('button', { name: 'Send code' }).click();
    await page.getByText('Code sent via SMS to ******5670.').waitFor();
    await poll(() => page.getByTestId('resend-countdown').textContent()).toMatch(/^Resend in (30|29)s$/);
    const first = await nextMessage('9812345670', before);
    await page.clock.runFor(31_000);
    await page.getByTestId('resend').click();
    const second = await nextMessage('9812345670', first.id);
    await poll(() => page.getByTestId('resend-countdown').textContent()).toMatch(/^Resend in (30|29)s$/);

    // The first code was replaced by the resend.
    await page
      .getByTestId('otp-cell-0')
      .pressSequentially(codeIn(first) === codeIn(second) ? '000000' : codeIn(first));
    await page.getByText('Invalid or expired code.').waitFor();
    expect(await page.getByTestId('otp-cell-0').inputValue()).toBe('');

    await page.getByTestId('otp-cell-0').pressSequentially(codeIn(second));
    await page.waitForURL(`${server.url}/`);
    expect(await signedInUser(page)).toMatchObject({ email: 'cashier@demo.test', is_owner: false });
  });

  it('a second factor turned on in the Security tab is asked for at the next sign-in', async () => {
    const page = await newPage();
    await passwordSignIn(page, 'owner@second.test');
    await page.waitForURL(`${server.url}/`);
    await page.goto(`${server.url}/settings/profile?tab=security`);
    await page.getByTestId('two-factor-toggle').click();
    await page.getByTestId('tfa-confirm').click();
    await page.getByText('Required', { exact: true }).waitFor();
    await page.getByTestId('tfa-password').fill(PASSWORD);
    await page.getByRole('dialog').getByText('Email', { exact: true }).click();
    const before = await lastId('owner@second.test');
    await page.getByTestId('tfa-confirm').click();
    await page.getByTestId('tfa-code').waitFor();
    const setup = await nextMessage('owner@second.test', before);
    await page.getByTestId('tfa-code').fill(codeIn(setup));
    await page.getByRole('button', { name: 'Verify & Enable' }).click();
    await poll(() => page.getByTestId('two-factor-status').textContent()).toContain('Enabled');
    await context.close();

    const next = await newPage();
    const sent = await lastId('owner@second.test');
    await passwordSignIn(next, 'owner@second.test');
    await poll(() => title(next).textContent()).toBe('Two-factor verification');
    await next.getByText('A verification code was sent via email.').waitFor();
    const challenge = await nextMessage('owner@second.test', sent);
    await next
      .getByTestId('otp-cell-0')
      .pressSequentially(codeIn(challenge) === '111111' ? '222222' : '111111');
    await next.getByText('Invalid or expired code.').waitFor();
    await next.getByTestId('otp-cell-0').pressSequentially(codeIn(challenge));
    await next.waitForURL(`${server.url}/`);
    expect(await signedInUser(next)).toMatchObject({ email: 'owner@second.test' });
  });

  it('a forgotten password: the link from the inbox sets a new one', async () => {
    const page = await newPage();
    await enterIdentifier(page, 'cashier@demo.test');
    await page.getByRole('button', { name: 'Forgot?' }).click();
    await poll(() => title(page).textContent()).toBe('Reset your password');
    expect(await page.getByTestId('forgot-email').inputValue()).toBe('cashier@demo.test');
    await page.getByTestId('forgot-email').fill('cashier');
    await page.getByRole('button', { name: 'Send reset link' }).click();
    await page.getByText('Please enter a valid email address.').waitFor();
    const before = await lastId('cashier@demo.test');
    await page.getByTestId('forgot-email').fill('cashier@demo.test');
    await page.getByRole('button', { name: 'Send reset link' }).click();
    await page
      .getByText(
        'If an account with cashier@demo.test exists, a password reset link has been sent. Check your inbox.',
      )
      .waitFor();
    await page.getByRole('button', { name: '← Back to login' }).click();
    await poll(() => title(page).textContent()).toBe('Enter your password');

    const link = (await nextMessage('cashier@demo.test', before)).body;
    await page.goto(`${server.url}/password/reset?token=abc`);
    await page.getByText('This password reset link is invalid or has expired.').waitFor();

    await page.goto(`${server.url}${link.replace('token=', 'token=x')}`);
    await page.getByTestId('new-password').fill('short');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await page.getByText('Password must be at least 8 characters.').waitFor();
    await page.getByTestId('new-password').fill('Cashier-2024');
    await page.getByTestId('confirm-password').fill('Cashier-2025');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await page.getByText('Passwords do not match.').waitFor();
    await page.getByTestId('confirm-password').fill('Cashier-2024');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await page.getByText('This password reset link is invalid or has expired.').waitFor();

    await page.goto(`${server.url}${link}`);
    await page.getByTestId('new-password').fill('Cashier-2024');
    await page.getByTestId('confirm-password').fill('Cashier-2024');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await poll(() => title(page).textContent()).toBe('Password updated!');
    await page.getByText('Sign in with your new password →').click();
    await page.waitForURL(`${server.url}/login`);

    const login = await apiCall('POST', 'login', { email: 'cashier@demo.test', password: 'Cashier-2024' });
    expect(login.data?.token ?? login.code).toBeTruthy();
    expect(login.code).not.toBe('invalid_credentials');
  });

  it('an invitation: a broken link is refused, the real one activates the account', async () => {
    const page = await newPage();
    await page.goto(`${server.url}/invite/accept?token=${'a'.repeat(63)}`);
    await poll(() => title(page).textContent()).toBe('Invitation invalid');
    await page.getByText('This invitation link is invalid or has expired.').waitFor();
    await page
      .getByText('Need a new invitation? Ask your administrator to resend it from the User Management page.')
      .waitFor();

    const link = (await outbox('new.staff@demo.test')).at(-1)!.body;
    await page.goto(`${server.url}${link}`);
    await page.getByText('Welcome, New Staff! Set your password to access Demo Traders.').waitFor();
    await page.getByTestId('new-password').fill('newstaff1');
    await page.getByTestId('confirm-password').fill('newstaff1');
    await page.getByRole('button', { name: 'Activate account' }).click();
    await page.getByText('Must contain an uppercase letter').waitFor();
    await page.getByTestId('new-password').fill('NewStaff1');
    await page.getByTestId('confirm-password').fill('NewStaff1');
    await page.getByRole('button', { name: 'Activate account' }).click();
    await page.waitForURL(`${server.url}/`);
    expect(await signedInUser(page)).toMatchObject({ email: 'new.staff@demo.test', tenant_id: 1 });

    // The link is spent.
    await context.close();
    const again = await newPage();
    await again.goto(`${server.url}${link}`);
    await poll(() => title(again).textContent()).toBe('Invitation invalid');
  });

  it('single sign-on: a token in the address signs in and is removed; a spent one says so', async () => {
    const { data } = await apiCall('POST', '__dev/sso-token', { email: 'cashier@demo.test' });
    const page = await newPage();
    await page.goto(`${server.url}/pos?sso_token=${data.sso_token}&from=portal`);
    await page.waitForURL(`${server.url}/pos?from=portal`);
    expect(await signedInUser(page)).toMatchObject({ email: 'cashier@demo.test' });
    await context.close();

    const again = await newPage();
    await again.goto(`${server.url}/pos?sso_token=${data.sso_token}`);
    await again.waitForURL(`${server.url}/login?error=sso_failed`);
    await again.getByText('SSO sign-in failed. Please sign in manually.').waitFor();
  });

  it('the sign-in hours banner warns before the window ends and the watch signs the user out', async () => {
    // Today at 17:52 in the tenant's zone (India, UTC+05:30), on both clocks.
    const now = Date.now();
    const istMidnight = Math.floor((now + 330 * 60_000) / 86_400_000) * 86_400_000 - 330 * 60_000;
    const at1752 = istMidnight + (17 * 60 + 52) * 60_000;
    await apiCall('POST', '__faults', { clock_offset_seconds: Math.round((at1752 - now) / 1000) });
    try {
      const page = await newPage();
      await page.clock.install({ time: at1752 });
      await passwordSignIn(page, 'evening@demo.test');
      await page.waitForURL(`${server.url}/`);
      // The watch looks every 30 seconds.
      await page.clock.fastForward(30_000);
      await poll(() => page.getByTestId('sign-in-hours-banner').textContent()).toMatch(
        /Your session ends at 6:00 PM — [78] minutes remaining\. Save your work\./,
      );

      // Only the page's clock moves on: the server would still let the user in, so it is the
      // watch that ends the session.
      await page.clock.fastForward('09:00');
      await page.waitForURL(`${server.url}/login`);
      expect(await signedInUser(page)).toBeNull();
      expect(await page.evaluate(() => localStorage.getItem('auth_token'))).toBeNull();
    } finally {
      await apiCall('POST', '__faults', { reset: true });
    }
  });
});
