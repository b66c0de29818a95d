// The one HTTP client every screen uses to reach the ERP server's JSON API: tokens and tenant on
// every call, writes refused while the desktop is offline, expired access tokens refreshed once
// for all waiting calls, and every failure turned into an `ApiError` that also drives the
// connection state.
import axios, {
  type AxiosRequestConfig,
  type AxiosResponse,
  type Method,
  type RawAxiosRequestHeaders,
} from 'axios';
import { apiBaseUrl } from '@/core/config';
import { isDesktop } from '@/core/desktop';
import { toast } from '@/shared/notify';
import { useConnectionStore } from './connection';
import { isMainWindow } from '@/core/desktop';
import {
  clearCredentials,
  currentTenant,
  getAccessToken,
  getRefreshToken,
  isSessionCurrent,
  keychainSettled,
  reloadTokens,
  sessionGeneration,
  storeTokens,
  storeUser,
} from './credentials';
import { ApiError, apiErrorFrom, type RawResponse } from './errors';
import { runSignOutHooks } from '@/core/lifecycle';
import { goToLogin } from './navigation';
import { joinSessionChannel, requestRenewal, type Renewal } from './sessionChannel';

export const OFFLINE_WRITE_MESSAGE =
  'You are offline. Creating, editing and deleting are disabled until you reconnect.';
const RESTRICTED_CODES = new Set(['login_hours_restricted', 'login_day_restricted', 'account_suspended']);
const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);
const WRITE_METHODS = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);
const SERVER_AWAY = new Set([502, 503, 504]);
// The refresh answers that say the session itself is over; anything else (no answer, a server
// away or failing) keeps the tokens for a later try.
const SESSION_REFUSED = new Set([400, 401]);
/** A 409 refusing a reused key: the key's request was already taken with another body. */
export const KEY_REUSED = 'idempotency_key_reused';
/** A 409 while the same key's first request is still being worked on. */
export const KEY_IN_PROGRESS = 'idempotency_in_progress';
// These concern one keyed request, which its caller keeps and settles; a reload cannot help it.
const IDEMPOTENCY_CONFLICTS = new Set([KEY_REUSED, KEY_IN_PROGRESS]);

export interface RequestOptions {
  headers?: Record<string, string>;
  responseType?: 'json' | 'blob' | 'arraybuffer';
  timeout?: number;
  /** Which statuses count as an answer rather than a failure (default: 2xx). */
  validateStatus?: (status: number) => boolean;
  params?: Record<string, unknown>;
  signal?: AbortSignal;
  /**
   * The session generation (`sessionGeneration()`) the call belongs to. Once that session has
   * ended the call is not sent (nor replayed) with the next session's token and tenant: it fails
   * as cancelled.
   */
  session?: number;
}

// Answers are shaped by each endpoint; the screens that read them give the type.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type AnyData = any;

export interface ApiResponse<T = AnyData> {
  data: T;
  status: number;
  /** Response headers with lower-case names. */
  headers: Record<string, string>;
}

export interface ApiClient {
  get<T = AnyData>(
    path: string,
    query?: Record<string, unknown>,
    options?: RequestOptions,
  ): Promise<ApiResponse<T>>;
  post<T = AnyData>(path: string, body?: unknown, options?: RequestOptions): Promise<ApiResponse<T>>;
  put<T = AnyData>(path: string, body?: unknown, options?: RequestOptions): Promise<ApiResponse<T>>;
  patch<T = AnyData>(path: string, body?: unknown, options?: RequestOptions): Promise<ApiResponse<T>>;
  delete<T = AnyData>(path: string, body?: unknown, options?: RequestOptions): Promise<ApiResponse<T>>;
}

/** The transport underneath `api`; tests swap its adapter. */
export const http = axios.create({
  timeout: 30_000,
  withCredentials: false,
  headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
});

// Set once a failure has sent the page to the sign-in page, so that the calls failing with it
// do not navigate again; a new session clears it.
let leaving = false;

/** The Authorization header every call carries unless a stored token replaces it. */
export function setDefaultAuthorization(token: string | null): void {
  if (token) {
    http.defaults.headers.common.Authorization = `Bearer ${token}`;
    leaving = false;
  } else {
    delete http.defaults.headers.common.Authorization;
  }
}

// The server ended the session (refused refresh, restricted sign-in): the same sign-out steps as
// a user's own sign-out (the drain settles, the store locks, caches go) before the sign-in page
// loads, however long the delay before it.
function endSession(delayMs = 0): void {
  clearCredentials();
  setDefaultAuthorization(null);
  if (leaving) return;
  leaving = true;
  const steps = runSignOutHooks();
  const delay = new Promise((resolve) => setTimeout(resolve, delayMs));
  void Promise.all([steps, delay]).then(() => goToLogin());
}

interface Call {
  method: Method;
  path: string;
  body?: unknown;
  options: RequestOptions;
  /** Set once the call has caused or waited for a refresh: it is never retried twice. */
  retried: boolean;
  /** The access token and session generation it was last sent with. */
  sentToken?: string | null;
  sentIn?: number;
}

function upper(call: Call): string {
  return call.method.toUpperCase();
}

function safeToReplay(call: Call): boolean {
  if (SAFE_METHODS.has(upper(call))) return true;
  return Object.keys(call.options.headers ?? {}).some((h) => h.toLowerCase() === 'idempotency-key');
}

/** Whether a write would be refused without being sent (desktop without a network). */
export function writesRefusedOffline(): boolean {
  return isDesktop() && (!navigator.onLine || useConnectionStore().state === 'offline');
}

function offlineRefusal(call: Call): ApiError | null {
  if (!WRITE_METHODS.has(upper(call)) || !writesRefusedOffline()) return null;
  return new ApiError(OFFLINE_WRITE_MESSAGE);
}

function prepare(call: Call): AxiosRequestConfig {
  const { session } = call.options;
  if (session !== undefined && !isSessionCurrent(session)) {
    throw new ApiError('The session this call belonged to has ended.', { cancelled: true });
  }
  const headers: RawAxiosRequestHeaders = { ...call.options.headers };
  const token = getAccessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const tenant = currentTenant();
  if (tenant !== null) headers['X-Tenant-ID'] = String(tenant);
  call.sentToken = token;
  call.sentIn = sessionGeneration();
  const csrf = document.querySelector('meta[name="csrf-token"]')?.getAttribute('content');
  if (csrf) headers['X-CSRF-TOKEN'] = csrf;
  // The transport must write its own multipart content type with the boundary.
  if (typeof FormData !== 'undefined' && call.body instanceof FormData) headers['Content-Type'] = false;
  const { params, timeout, responseType, validateStatus, signal } = call.options;
  const config: AxiosRequestConfig = { method: call.method, url: call.path, baseURL: apiBaseUrl(), headers };
  if (call.body !== undefined) config.data = call.body;
  // A key present but undefined would replace the instance's default (no timeout, every status
  // accepted), so only options actually given are passed on.
  if (params !== undefined) config.params = params;
  if (timeout !== undefined) config.timeout = timeout;
  if (responseType !== undefined) config.responseType = responseType;
  if (validateStatus !== undefined) config.validateStatus = validateStatus;
  if (signal !== undefined) config.signal = signal;
  return config;
}

function plainHeaders(headers: unknown): Record<string, string> {
  const source =
    headers && typeof (headers as { toJSON?: unknown }).toJSON === 'function'
      ? (headers as { toJSON(): Record<string, unknown> }).toJSON()
      : ((headers ?? {}) as Record<string, unknown>);
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(source)) {
    if (value !== undefined && value !== null) out[name.toLowerCase()] = String(value);
  }
  return out;
}

// A binary call's failure still carries the server's JSON message.
async function readableBody(data: unknown): Promise<unknown> {
  let text: string | undefined;
  if (typeof Blob !== 'undefined' && data instanceof Blob) text = await data.text();
  else if (data instanceof ArrayBuffer) text = new TextDecoder().decode(data);
  if (text === undefined) return data;
  try {
    return JSON.parse(text);
  } catch {
    return data;
  }
}

async function toApiError(failure: unknown): Promise<ApiError> {
  if (failure instanceof ApiError) return failure;
  if (axios.isCancel(failure)) return apiErrorFrom(undefined, (failure as Error).message, true);
  if (axios.isAxiosError(failure)) {
    const r = failure.response;
    const raw: RawResponse | undefined = r && {
      data: await readableBody(r.data),
      status: r.status,
      statusText: r.statusText,
      headers: plainHeaders(r.headers),
    };
    return apiErrorFrom(raw, failure.message);
  }
  return new ApiError(failure instanceof Error ? failure.message : String(failure ?? ''));
}

async function send<T>(call: Call): Promise<ApiResponse<T>> {
  let response: AxiosResponse<T>;
  try {
    const refused = offlineRefusal(call);
    if (refused) throw refused;
    response = await http.request<T>(prepare(call));
  } catch (failure) {
    return handleFailure<T>(call, await toApiError(failure));
  }
  return { data: response.data, status: response.status, headers: plainHeaders(response.headers) };
}

async function handleFailure<T>(call: Call, error: ApiError): Promise<ApiResponse<T>> {
  if (error.cancelled) throw error;
  const connection = useConnectionStore();
  if (error.status === undefined || SERVER_AWAY.has(error.status)) {
    connection.setState(error.status === 503 ? 'maintenance' : 'outage');
    throw error;
  }
  if (error.status === 409) {
    if (!IDEMPOTENCY_CONFLICTS.has(error.code ?? '')) connection.markStale();
    throw error;
  }
  if (error.status === 401 && !call.retried) return recoverFromUnauthorised<T>(call, error);
  throw error;
}

// One renewal at a time in this window: calls that get 401 meanwhile wait on it.
let renewing: Promise<Renewal> | null = null;

async function recoverFromUnauthorised<T>(call: Call, error: ApiError): Promise<ApiResponse<T>> {
  // An answer for a session that has ended since the call went out says nothing about the
  // session now held.
  if (call.sentIn !== undefined && !isSessionCurrent(call.sentIn)) throw error;
  if (error.code && RESTRICTED_CODES.has(error.code)) {
    toast.error('Access Restricted', error.message, 8000);
    endSession(2000);
    throw error;
  }
  const path = `/${call.path.replace(/^\/+/, '')}`;
  if (path.includes('/auth/refresh') || path.includes('/login')) {
    endSession();
    throw error;
  }
  call.retried = true;
  const stale = call.sentToken ?? null;
  renewing ??= renewSession(stale).finally(() => {
    renewing = null;
  });
  const outcome = await renewing;
  if (outcome === 'ended') throw error;
  if (outcome === 'failed') throw lastRenewalFailure ?? error;
  return replayOrFail<T>(call, error);
}

// Why the last renewal could not be done (no answer, server away): the calls that waited on it
// fail with that, so they are handled as an outage rather than as a refusal.
let lastRenewalFailure: ApiError | null = null;

/**
 * Gets a working access token in place of `stale`. First the keychain is read again: another
 * window or another instance of the host may have refreshed already (the server rotates refresh
 * tokens, so refreshing twice would end one of the sessions). Only the main window refreshes;
 * another window asks the main window to.
 */
async function renewSession(stale: string | null): Promise<Renewal> {
  lastRenewalFailure = null;
  const current = getAccessToken();
  if (current && current !== stale) return 'renewed';
  if (await reloadTokens()) {
    setDefaultAuthorization(getAccessToken());
    return 'renewed';
  }
  if (!isMainWindow()) {
    const outcome = await requestRenewal(stale);
    if (outcome === 'renewed' && (await reloadTokens())) {
      setDefaultAuthorization(getAccessToken());
      return 'renewed';
    }
    if (outcome === 'ended') endSession();
    return outcome === 'ended' ? 'ended' : 'failed';
  }
  const refreshToken = getRefreshToken();
  if (!refreshToken) {
    endSession();
    return 'ended';
  }
  try {
    await refreshSession(refreshToken);
    return 'renewed';
  } catch (failure) {
    const refused = failure instanceof ApiError ? failure : new ApiError(String(failure));
    if (refused.status !== undefined && SESSION_REFUSED.has(refused.status)) {
      endSession();
      return 'ended';
    }
    lastRenewalFailure = refused;
    return 'failed';
  }
}

function replayOrFail<T>(call: Call, error: ApiError): Promise<ApiResponse<T>> {
  if (!safeToReplay(call)) throw error;
  // Re-prepared on send, so the replay carries the new token and the same idempotency key.
  return send<T>({ ...call, retried: true });
}

/** Refreshes the token pair; fails with the refresh call's own failure. */
async function refreshSession(refreshToken: string): Promise<void> {
  const answer = await send<{ data?: Record<string, unknown> }>({
    method: 'post',
    path: '/auth/refresh',
    body: { refresh_token: refreshToken },
    // A 401 here is the answer, not a reason to refresh again.
    options: {},
    retried: true,
  });
  const data = answer.data?.data;
  const token = data?.token ?? data?.access_token;
  if (!data || typeof token !== 'string') throw new ApiError('Invalid refresh response');
  const refresh = 'refresh_token' in data ? ((data.refresh_token as string | null) ?? '') : undefined;
  storeTokens(token, refresh);
  if (data.user && typeof data.user === 'object') storeUser(data.user);
  setDefaultAuthorization(token);
}

/**
 * Joins this window to the host's other windows (desktop only, once at boot): the main window
 * renews the session for them and tells them when it has ended.
 */
export function joinSessionWindows(): void {
  joinSessionChannel({
    renew: async (stale) => {
      renewing ??= renewSession(stale).finally(() => {
        renewing = null;
      });
      const outcome = await renewing;
      // The other window reads the new pair from the keychain once it has landed there.
      await keychainSettled();
      return outcome;
    },
    signedOut: () => endSession(),
  });
}

function request<T>(method: Method, path: string, body: unknown, options: RequestOptions = {}) {
  return send<T>({ method, path, body, options, retried: false });
}

export const api: ApiClient = {
  get: (path, query, options = {}) =>
    request(
      'get',
      path,
      undefined,
      query ? { ...options, params: { ...options.params, ...query } } : options,
    ),
  post: (path, body, options) => request('post', path, body, options),
  put: (path, body, options) => request('put', path, body, options),
  patch: (path, body, options) => request('patch', path, body, options),
  delete: (path, body, options) => request('delete', path, body, options),
};
