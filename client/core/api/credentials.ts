// Where the session's tokens and user record live. Everything else reads them through this
// module, synchronously.
//
// In a browser the tokens sit in local storage. On the desktop the web view's local storage is a
// plain file on disk, so the tokens are held in memory and persisted in the system keychain
// through the host; `restoreCredentials()` loads them once at boot. The user record is not a
// secret and stays in local storage everywhere.
import { invoke, isDesktop } from '@/core/desktop';

const ACCESS_KEY = 'auth_token';
const REFRESH_KEY = 'refresh_token';
const USER_KEY = 'auth_user';
type TokenKind = typeof ACCESS_KEY | typeof REFRESH_KEY;

const memory: Record<TokenKind, string | null> = { auth_token: null, refresh_token: null };

// Keychain writes are queued so that a clear after a set reaches the host in that order.
let keychainQueue: Promise<void> = Promise.resolve();

function persist(command: 'token_set' | 'token_clear', args: { kind: TokenKind; value?: string }): void {
  keychainQueue = keychainQueue
    .then(() => invoke(command, args))
    .then(
      () => undefined,
      (e) => console.warn(`Could not keep the session in the system keychain (${command} ${args.kind}):`, e),
    );
}

/** Resolves once every keychain write issued so far has been answered. */
export function keychainSettled(): Promise<void> {
  return keychainQueue;
}

function readToken(kind: TokenKind): string | null {
  return isDesktop() ? memory[kind] : localStorage.getItem(kind);
}

function writeToken(kind: TokenKind, value: string | null): void {
  if (isDesktop()) {
    memory[kind] = value;
    if (value === null) persist('token_clear', { kind });
    else persist('token_set', { kind, value });
  } else if (value === null) {
    localStorage.removeItem(kind);
  } else {
    localStorage.setItem(kind, value);
  }
}

export function getAccessToken(): string | null {
  return readToken(ACCESS_KEY) || null;
}

/** The refresh token; an empty stored text counts as none. */
export function getRefreshToken(): string | null {
  return readToken(REFRESH_KEY) || null;
}

/**
 * Stores a new access token. The refresh token is replaced when given (null stores an empty
 * text, as the server may revoke it) and kept when left out.
 */
export function storeTokens(access: string, refresh?: string | null): void {
  writeToken(ACCESS_KEY, access);
  if (refresh !== undefined) writeToken(REFRESH_KEY, refresh ?? '');
}

/** The stored user record, or null when there is none or it cannot be read. */
export function getStoredUser<T = Record<string, unknown>>(): T | null {
  const raw = localStorage.getItem(USER_KEY);
  if (!raw) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return typeof parsed === 'object' && parsed !== null ? (parsed as T) : null;
  } catch {
    return null;
  }
}

export function storeUser(user: object): void {
  localStorage.setItem(USER_KEY, JSON.stringify(user));
}

/** The stored user's tenant number as text, or null when the user has none. */
export function storedTenantId(): string | null {
  const tenant = getStoredUser()?.tenant_id;
  if (tenant === null || tenant === undefined || tenant === '') return null;
  return String(tenant);
}

/** Forgets both tokens and the user record. */
export function clearCredentials(): void {
  writeToken(ACCESS_KEY, null);
  writeToken(REFRESH_KEY, null);
  localStorage.removeItem(USER_KEY);
}

/**
 * Called once at boot before the session is restored. On the desktop: loads the tokens from the
 * keychain into memory and removes copies an earlier version left in local storage (moving them
 * to the keychain when the keychain holds none). A keychain failure leaves the page signed out.
 */
export async function restoreCredentials(): Promise<void> {
  if (!isDesktop()) return;
  const kinds = [ACCESS_KEY, REFRESH_KEY] as const;
  const leftovers = kinds.map((kind) => localStorage.getItem(kind));
  // Signed out (no user record) and nothing to move: the sign-in screen need not wait for the
  // keychain at start.
  if (localStorage.getItem(USER_KEY) === null && leftovers.every((l) => l === null)) return;
  const stored = await Promise.all(
    kinds.map((kind) =>
      invoke<string | null>('token_get', { kind }).catch((e: unknown) => {
        console.warn(`Could not read the session from the system keychain (${kind}):`, e);
        return null;
      }),
    ),
  );
  kinds.forEach((kind, i) => {
    const leftover = leftovers[i];
    if (stored[i] === null && leftover !== null) writeToken(kind, leftover);
    else memory[kind] = stored[i];
    localStorage.removeItem(kind);
  });
}
