import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearCredentials,
  getAccessToken,
  getRefreshToken,
  getStoredUser,
  keychainSettled,
  restoreCredentials,
  currentTenant,
  isSessionCurrent,
  sessionGeneration,
  sessionSignal,
  storeTokens,
  storeUser,
} from './credentials';

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__TULVAR__;
  delete window.__TULVAR_WINDOW__;
  vi.restoreAllMocks();
});

describe('in a browser', () => {
  it('keeps tokens and the user in local storage under the fixed keys', () => {
    storeTokens('a1', 'r1');
    storeUser({ id: 1, tenant_id: 7 });
    expect([localStorage.getItem('auth_token'), localStorage.getItem('refresh_token')]).toEqual(['a1', 'r1']);
    expect(currentTenant()).toBe(7);

    storeTokens('a2'); // no refresh token given: the old one stays
    expect([getAccessToken(), getRefreshToken()]).toEqual(['a2', 'r1']);
    storeTokens('a3', null); // revoked: stored as empty text, read as none
    expect([localStorage.getItem('refresh_token'), getRefreshToken()]).toEqual(['', null]);

    clearCredentials();
    expect([getAccessToken(), getRefreshToken(), getStoredUser()]).toEqual([null, null, null]);
  });

  it.each(['{not json', '"text"', 'null'])('reads an unreadable user record %s as none', (raw) => {
    localStorage.setItem('auth_user', raw);
    expect(getStoredUser()).toBeNull();
    expect(currentTenant()).toBeNull();
  });
});

describe('session generation', () => {
  it('moves on at sign-out and at a user of another tenant, not at a refresh or profile change', () => {
    storeUser({ id: 1, tenant_id: 3 });
    const start = sessionGeneration();
    const signal = sessionSignal();
    storeTokens('a2', 'r2');
    storeUser({ id: 1, tenant_id: '3', name: 'Renamed' });
    expect(isSessionCurrent(start)).toBe(true);
    expect(signal.aborted).toBe(false);

    storeUser({ id: 9, tenant_id: 4 });
    expect(isSessionCurrent(start)).toBe(false);
    expect(signal.aborted).toBe(true);

    const second = sessionGeneration();
    clearCredentials();
    expect(isSessionCurrent(second)).toBe(false);
  });
});

describe('on the desktop', () => {
  /** A fake host keychain: the commands the host registers, over a map. */
  function fakeKeychain(initial: Record<string, string> = {}, failing = false) {
    const items = new Map(Object.entries(initial));
    const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
      if (failing) throw 'The keychain is locked.';
      const kind = args.kind as string;
      if (command === 'token_get') return items.get(kind) ?? null;
      if (command === 'token_set') items.set(kind, args.value as string);
      if (command === 'token_clear') items.delete(kind);
      return null;
    });
    window.__TULVAR__ = { invoke: invoke as never, listen: () => () => {} };
    window.__TULVAR_WINDOW__ = 'main';
    return { items, invoke };
  }

  it('writes tokens through to the keychain and never to local storage', async () => {
    const { items } = fakeKeychain();
    await restoreCredentials();

    storeTokens('a1', 'r1');
    storeUser({ id: 1, tenant_id: 7 });
    expect([getAccessToken(), getRefreshToken()]).toEqual(['a1', 'r1']);
    await keychainSettled();
    expect(Object.fromEntries(items)).toEqual({ auth_token: 'a1', refresh_token: 'r1' });
    expect(localStorage.getItem('auth_token')).toBeNull();
    expect(localStorage.getItem('refresh_token')).toBeNull();
    expect(localStorage.getItem('auth_user')).not.toBeNull();

    clearCredentials();
    await keychainSettled();
    expect(items.size).toBe(0);
    expect(getAccessToken()).toBeNull();
  });

  it('restores from the keychain at boot and moves copies left in local storage into it', async () => {
    localStorage.setItem('auth_token', 'left-behind');
    localStorage.setItem('refresh_token', 'stale-copy');
    const { items } = fakeKeychain({ refresh_token: 'kept' });

    await restoreCredentials();
    await keychainSettled();

    expect([getAccessToken(), getRefreshToken()]).toEqual(['left-behind', 'kept']);
    expect(Object.fromEntries(items)).toEqual({ auth_token: 'left-behind', refresh_token: 'kept' });
    expect(localStorage.getItem('auth_token')).toBeNull();
    expect(localStorage.getItem('refresh_token')).toBeNull();
  });

  it('keeps working in memory when the keychain refuses, with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fakeKeychain({}, true);

    await restoreCredentials();
    storeTokens('a1', 'r1');
    await keychainSettled();

    expect(getAccessToken()).toBe('a1');
    expect(localStorage.getItem('auth_token')).toBeNull();
    expect(warn).toHaveBeenCalled();
    expect(JSON.stringify(warn.mock.calls)).not.toContain('a1');
  });
});
