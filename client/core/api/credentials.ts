// Where the session's tokens and user record live, and the one answer to "which tenant is this
// session working on". Everything else reads them through this module, synchronously.
//
// In a browser the tokens sit in local storage. On the desktop the web view's local storage is a
// plain file on disk, so the tokens are held in memory and persisted in the system keychain
// through the host; `restoreCredentials()` loads them once at boot. The user record is not a
// secret and stays in local storage everywhere.
//
// The keychain and local storage are shared by every window of the host. Only the main window
// writes them; another window (the preview) borrows the session: it reads the shared copies and
// keeps whatever it changes to itself, so nothing it does can end the main window's session.
import { invoke, isDesktop, isMainWindow } from '@/core/desktop';
import { announceSignOut } from './sessionChannel';

const ACCESS_KEY = 'auth_token';
const REFRESH_KEY = 'refresh_token';
const USER_KEY = 'auth_user';
type TokenKind = typeof ACCESS_KEY | typeof REFRESH_KEY;

const memory: Record<TokenKind, string | null> = { auth_token: null, refresh_token: null };
// A borrowing window's own view of the user record once it has changed it; null: the shared copy.
let ownUser: { text: string | null } | null = null;

// Every session start and end moves the generation on. Work that spans awaits (activation, sync,
// the outbox drain) notes the generation it began in and stops once it has moved; calls it sends
// carry the generation's signal, which the end of the session aborts.
let generation = 0;
let scope = new AbortController();

export function sessionGeneration(): number {
  return generation;
}

/** True while the session that `started` belongs to is still the current one. */
export function isSessionCurrent(started: number): boolean {
  return started === generation;
}

/** Aborted when the current session ends or gives way to another tenant's. */
export function sessionSignal(): AbortSignal {
  return scope.signal;
}

function nextGeneration(): void {
  generation += 1;
  scope.abort();
  scope = new AbortController();
}

function ownsSharedCopies(): boolean {
  return isMainWindow();
}

// Keychain writes are queued so that a clear after a set reaches the host in that order.
let keychainQueue: Promise<void> = Promise.resolve();
// False after a write the keychain refused: it may hold an older pair than this window.
let keychainCurrent = true;

function persist(command: 'token_set' | 'token_clear', args: { kind: TokenKind; value?: string }): void {
  keychainQueue = keychainQueue
    .then(() => invoke(command, args))
    .then(
      () => {
        keychainCurrent = true;
      },
      (e) => {
        keychainCurrent = false;
        console.warn(`Could not keep the session in the system keychain (${command} ${args.kind}):`, e);
      },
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
    if (!ownsSharedCopies()) return;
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
  const raw = ownUser ? ownUser.text : localStorage.getItem(USER_KEY);
  if (!raw) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return typeof parsed === 'object' && parsed !== null ? (parsed as T) : null;
  } catch {
    return null;
  }
}

function writeUser(text: string | null): void {
  if (!ownsSharedCopies()) ownUser = { text };
  else if (text === null) localStorage.removeItem(USER_KEY);
  else localStorage.setItem(USER_KEY, text);
}

/** Stores the user record; a user of another tenant starts a new session generation. */
export function storeUser(user: object): void {
  const before = currentTenant();
  writeUser(JSON.stringify(user));
  if (currentTenant() !== before) nextGeneration();
}

/**
 * The tenant the session works on: the signed-in user's `tenant_id` as a number (numeric text
 * accepted), or null when nobody with a tenant is signed in. The tenant header of every call, the
 * answer caches and the device store all read it here.
 */
export function currentTenant(): number | null {
  return parseTenant(getStoredUser()?.tenant_id);
}

/** A tenant number from a user record's `tenant_id`: an integer or numeric text, else null. */
export function parseTenant(tenant: unknown): number | null {
  if (typeof tenant === 'number') return Number.isSafeInteger(tenant) ? tenant : null;
  if (typeof tenant === 'string' && /^\s*\d+\s*$/.test(tenant)) return Number(tenant);
  return null;
}

/** Forgets both tokens and the user record, and ends the session generation. */
export function clearCredentials(): void {
  writeToken(ACCESS_KEY, null);
  writeToken(REFRESH_KEY, null);
  writeUser(null);
  nextGeneration();
  announceSignOut();
}

/**
 * Reads both tokens from the keychain again (desktop only), after this window's own writes have
 * landed: another window or another instance of the host may have refreshed the session
 * meanwhile. Answers whether the access token changed. A keychain failure changes nothing.
 */
export async function reloadTokens(): Promise<boolean> {
  if (!isDesktop()) return false;
  await keychainQueue;
  if (!keychainCurrent) return false;
  let stored: (string | null)[];
  try {
    stored = await Promise.all(
      [ACCESS_KEY, REFRESH_KEY].map((kind) => invoke<string | null>('token_get', { kind })),
    );
  } catch (e) {
    console.warn('Could not read the session from the system keychain:', e);
    return false;
  }
  const [access, refresh] = stored;
  if (!access || access === memory.auth_token) return false;
  memory.auth_token = access;
  memory.refresh_token = refresh ?? null;
  return true;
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
    if (!ownsSharedCopies()) memory[kind] = stored[i];
    else if (stored[i] === null && leftover !== null) writeToken(kind, leftover);
    else memory[kind] = stored[i];
    if (ownsSharedCopies()) localStorage.removeItem(kind);
  });
}
