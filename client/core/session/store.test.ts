import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { getAccessToken, getRefreshToken, getStoredUser, storeTokens } from '@/core/api/credentials';
import { installFakeServer, pathOf, type FakeAnswer, type SeenRequest } from '@/core/api/fakeServer';
import { pageNavigation } from '@/core/api/navigation';
import { onSignOut, onTenantChange } from '@/core/lifecycle';
import { isValidIdentifier } from './identifier';
import { useSessionStore } from './store';
import type { SessionUser } from './types';

vi.mock('@/shared/notify', () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn() } }));

const user = (fields: Partial<SessionUser> = {}): SessionUser => ({
  id: 1,
  name: 'Asha',
  email: 'asha@demo.test',
  phone: null,
  is_owner: false,
  tenant_id: 3,
  back_date_limit: null,
  future_date_limit: null,
  login_from: null,
  login_to: null,
  ...fields,
});

const serverUser = {
  id: 9,
  name: 'Ravi',
  email: 'ravi@demo.test',
  tenant_id: 7,
  permissions: { 'pos.view': true },
};

let answer: FakeAnswer;
let seen: SeenRequest[];
const unregister: (() => void)[] = [];

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  sessionStorage.clear();
  window.__TULVAR_CONFIG__ = { apiBaseUrl: 'http://api.test/api' };
  answer = { status: 200, body: { data: {} } };
  seen = installFakeServer(() => answer);
  vi.spyOn(pageNavigation, 'assign').mockImplementation(() => {});
});

afterEach(() => {
  unregister.splice(0).forEach((stop) => stop());
  vi.restoreAllMocks();
  delete window.__TULVAR_CONFIG__;
});

describe('hasPermission', () => {
  it.each([
    ['owner with an empty permissions object', user({ is_owner: true, permissions: {} }), 'pos.view', true],
    ['non-owner without a permissions object', user(), 'pos.view', false],
    [
      'any one name of a list',
      user({ permissions: { 'pos.convert': true } }),
      'pos.view, ,pos.convert',
      true,
    ],
    ['empty names are dropped, not matched', user({ permissions: { '': true } }), ' , ', false],
    ['the text "true" does not grant', user({ permissions: { 'pos.view': 'true' } }), 'pos.view', false],
    ['false does not grant', user({ permissions: { 'pos.view': false } }), 'pos.view', false],
  ])('%s', (_label, u, names, expected) => {
    const session = useSessionStore();
    session.user = u;
    expect(session.hasPermission(names)).toBe(expected);
  });

  it('nobody signed in holds nothing', () => {
    expect(useSessionStore().hasPermission('pos.view')).toBe(false);
  });
});

describe('starting and ending a session', () => {
  it.each([
    [3, 7, 1],
    [3, 3, 0],
  ])('tenant %i then tenant %i runs the tenant-change hooks %i time(s)', async (first, second, runs) => {
    const hook = vi.fn();
    unregister.push(onTenantChange(hook));
    const session = useSessionStore();
    await session.startSession(user({ tenant_id: first }), 'a1', 'r1');
    await session.startSession(user({ tenant_id: second }), 'a2', 'r2');
    expect(hook).toHaveBeenCalledTimes(runs);
    expect(getAccessToken()).toBe('a2');
  });

  it('a sign-in after a forced sign-out by page load still notices the change of company', async () => {
    const hook = vi.fn();
    unregister.push(onTenantChange(hook));
    await useSessionStore().startSession(user({ tenant_id: 3 }), 'a1', 'r1');
    localStorage.clear(); // the API client erased the session and loaded "/login"
    setActivePinia(createPinia());
    await useSessionStore().startSession(user({ tenant_id: 7 }), 'a2', 'r2');
    expect(hook).toHaveBeenCalledTimes(1);
  });

  it('keeps the stored refresh token when the sign-in path supplied none, and stores null as empty', async () => {
    const session = useSessionStore();
    storeTokens('old', 'kept');
    await session.startSession(user(), 'a1');
    expect(getRefreshToken()).toBe('kept');
    expect(session.refreshToken).toBe('kept');
    await session.startSession(user(), 'a2', null);
    expect(localStorage.getItem('refresh_token')).toBe('');
  });

  it('clearAuth forgets everything and runs the sign-out hooks; logout clears even when the call fails', async () => {
    const hook = vi.fn();
    unregister.push(onSignOut(hook));
    const session = useSessionStore();
    await session.startSession(user(), 'a1', 'r1');
    answer = { status: 0, network: 'error' };
    await session.logout();
    expect(seen.map((r) => pathOf(r))).toContain('/auth/logout');
    expect(session.isAuthenticated).toBe(false);
    expect([getAccessToken(), getRefreshToken(), getStoredUser()]).toEqual([null, null, null]);
    expect(hook).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an unreadable user record', '{not json'],
    ['no user record', null],
  ])('initializeAuth with a token and %s starts signed out and clears the token', (_label, raw) => {
    storeTokens('a1', 'r1');
    if (raw !== null) localStorage.setItem('auth_user', raw);
    const session = useSessionStore();
    session.initializeAuth();
    expect(session.isAuthenticated).toBe(false);
    expect(getAccessToken()).toBeNull();
  });

  it('initializeAuth adopts a stored session and sends its token', async () => {
    storeTokens('a1', 'r1');
    localStorage.setItem('auth_user', JSON.stringify(user()));
    const session = useSessionStore();
    session.initializeAuth();
    expect(session.isAuthenticated).toBe(true);
    await session.lookupIdentity('x@y.z');
    expect(seen[0].headers.Authorization).toBe('Bearer a1');
  });
});

describe('loadPermissions', () => {
  it('merges the profile fields the server sends, keeps the others, and stores the time zone', async () => {
    const session = useSessionStore();
    await session.startSession(user({ name: 'Asha', roles: [{ name: 'Cashier' }] }), 'a1', 'r1');
    answer = {
      status: 200,
      body: {
        data: {
          app_timezone: 'Asia/Kolkata',
          user: {
            name: 'Not merged',
            permissions: { 'pos.view': true },
            login_to: null,
            business_name: '',
            roles: null,
            two_factor_enabled: true,
          },
        },
      },
    };
    await session.loadPermissions();
    expect(session.user).toMatchObject({
      name: 'Asha',
      permissions: { 'pos.view': true },
      login_to: null,
      roles: [{ name: 'Cashier' }],
      two_factor_enabled: true,
    });
    expect(session.user?.business_name).toBeUndefined();
    expect(getStoredUser()).toMatchObject({ permissions: { 'pos.view': true } });
    expect(localStorage.getItem('app_timezone')).toBe('Asia/Kolkata');
  });
});

describe('password sign-in', () => {
  it.each<[string, unknown, Partial<ReturnType<typeof useSessionStore>['$state']>]>([
    [
      'several companies',
      { requires_tenant: true, matches: [{ tenant_id: 1 }, { tenant_id: 2 }] },
      { tenantMatches: [{ tenant_id: 1 }, { tenant_id: 2 }] as never, error: null },
    ],
    [
      'a second factor',
      { requires_otp: true, otp_session_token: 'c1', channel: 'sms' },
      { twoFactorChallenge: { token: 'c1', channel: 'sms', expiresIn: 300 }, error: null },
    ],
    [
      'a second factor without a channel',
      { requires_otp: true, otp_session_token: 'c1', expires_in: 120 },
      { twoFactorChallenge: { token: 'c1', channel: 'email', expiresIn: 120 } },
    ],
    ['no token', { user: serverUser }, { error: 'Invalid login response. Please try again.' }],
    ['no user', { token: 't' }, { error: 'Invalid login response. Please try again.' }],
    [
      'a user without a tenant',
      { token: 't', user: { ...serverUser, tenant_id: null } },
      { error: 'Invalid credentials. Please check your details and try again.' },
    ],
  ])('an answer with %s keeps the user signed out', async (_label, data, expected) => {
    answer = { status: 200, body: { data } };
    const session = useSessionStore();
    expect(await session.login({ email: 'x@y.z', password: 'secret1' })).toBe(false);
    expect(session.$state).toMatchObject(expected);
    expect(session.isAuthenticated).toBe(false);
    expect(getAccessToken()).toBeNull();
    expect(session.loading).toBe(false);
  });

  it('a complete answer starts the session with defaults filled in', async () => {
    answer = { status: 200, body: { data: { access_token: 'acc', refresh_token: 'ref', user: serverUser } } };
    const session = useSessionStore();
    expect(await session.login({ email: 'ravi@demo.test', password: 'secret1', tenant_id: 7 })).toBe(true);
    expect(seen[0].body).toMatchObject({ email: 'ravi@demo.test', tenant_id: 7, device_name: 'Web Browser' });
    expect(session.user).toMatchObject({ id: 9, tenant_id: 7, phone: null, is_owner: false, login_to: null });
    expect([getAccessToken(), getRefreshToken()]).toEqual(['acc', 'ref']);
    expect(session.hasPermission('pos.view')).toBe(true);
  });

  it.each<[string, FakeAnswer, string]>([
    [
      'no answer',
      { status: 0, network: 'error' },
      'Unable to connect. Please check your internet connection and try again.',
    ],
    ['500', { status: 500, body: { message: 'boom' } }, 'Server error. Please try again later.'],
    [
      '401',
      { status: 401, body: { message: 'These credentials do not match our records.' } },
      'Login failed. Please check your credentials.',
    ],
    [
      '422 with field messages',
      { status: 422, body: { message: 'Invalid.', errors: { email: ['The email field is required.'] } } },
      'The email field is required.',
    ],
    ['429 without a body', { status: 429 }, 'Request failed with status code 429'],
  ])('a failure with %s shows its text', async (_label, failure, text) => {
    answer = failure;
    const session = useSessionStore();
    expect(await session.login({ email: 'x@y.z', password: 'secret1' })).toBe(false);
    expect(session.error).toBe(text);
    expect(session.loading).toBe(false);
  });
});

describe('codes and tokens', () => {
  it('verifyTwoFactor needs a challenge, and drops it once signed in', async () => {
    const session = useSessionStore();
    expect(await session.verifyTwoFactor('123456')).toBe(false);
    expect(seen).toHaveLength(0);
    session.twoFactorChallenge = { token: 'c1', channel: 'email', expiresIn: 300 };
    answer = { status: 422, body: { message: 'Invalid or expired code.' } };
    expect(await session.verifyTwoFactor('000000')).toBe(false);
    expect(session.error).toBe('Invalid or expired code.');
    answer = { status: 200, body: { data: { token: 't', user: serverUser } } };
    expect(await session.verifyTwoFactor('123456')).toBe(true);
    expect(seen.at(-1)?.body).toEqual({ otp_session_token: 'c1', code: '123456' });
    expect(session.twoFactorChallenge).toBeNull();
    expect(session.isAuthenticated).toBe(true);
  });

  it('sendOtpByChannel omits a missing tenant and fills in the defaults', async () => {
    answer = { status: 200, body: {} };
    const sent = await useSessionStore().sendOtpByChannel('98765 43210', 'sms');
    expect(seen[0].body).toEqual({ identifier: '98765 43210', channel: 'sms' });
    expect(sent).toEqual({ expiresIn: 300, maskedContact: undefined, channel: undefined });
  });

  it.each([
    [
      'an answer without a token',
      { status: 200, body: { data: { user: serverUser } } },
      'SSO token exchange failed.',
    ],
    [
      'a refusal',
      { status: 422, body: { message: 'SSO token exchange failed.' } },
      'SSO token exchange failed.',
    ],
    ['no answer', { status: 0, network: 'error' as const }, 'Network Error'],
  ])('exchangeSsoToken with %s stays signed out', async (_label, failure, text) => {
    answer = failure;
    const session = useSessionStore();
    expect(await session.exchangeSsoToken('sso1')).toBe(false);
    expect(session.error).toBe(text);
  });

  it('lookupIdentity passes a failed call on instead of reporting "no account"', async () => {
    answer = { status: 503, body: { message: 'Down for maintenance.' } };
    await expect(useSessionStore().lookupIdentity('x@y.z')).rejects.toThrow('Down for maintenance.');
    answer = { status: 200, body: { data: {} } };
    await expect(useSessionStore().lookupIdentity('x@y.z')).resolves.toEqual([]);
  });
});

describe('identifier', () => {
  it.each([
    ['98765 43210', true],
    ['+91 98765-43210', true],
    ['owner@demo.test', true],
    ['abc', false],
    ['12345', false],
    ['a b@c.d', false],
    ['owner@demo', false],
  ])('%s → %s', (value, ok) => {
    expect(isValidIdentifier(value)).toBe(ok);
  });
});
