import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { api, joinSessionWindows, OFFLINE_WRITE_MESSAGE, setDefaultAuthorization } from './client';
import { useConnectionStore, type ConnectionState } from './connection';
import {
  clearCredentials,
  getAccessToken,
  getRefreshToken,
  getStoredUser,
  keychainSettled,
  restoreCredentials,
  sessionGeneration,
  storeTokens,
  storeUser,
} from './credentials';
import { ApiError } from './errors';
import { installFakeServer, pathOf, type FakeAnswer, type SeenRequest } from './fakeServer';
import { pageNavigation } from './navigation';
import { onSignOut } from '@/core/lifecycle';

const toastError = vi.hoisted(() => vi.fn());
vi.mock('@/shared/notify', () => ({ toast: { error: toastError } }));

const OLD = 'old-token';
const NEW = 'new-token';

/** A server whose calls succeed only with the new token; refresh hands it out. */
function tokenServer(
  refreshAnswer: FakeAnswer = { status: 200, body: { data: { token: NEW, refresh_token: 'r2' } } },
) {
  return installFakeServer((req) => {
    if (pathOf(req) === '/auth/refresh') return refreshAnswer;
    if (req.headers.Authorization !== `Bearer ${NEW}`)
      return { status: 401, body: { message: 'Unauthenticated.' } };
    return { status: 200, body: { data: { ok: pathOf(req) } } };
  });
}

const refreshes = (seen: SeenRequest[]) => seen.filter((r) => pathOf(r) === '/auth/refresh');

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    expect(e).toBeInstanceOf(ApiError);
    return e as ApiError;
  }
  throw new Error('the call succeeded');
}

let assign: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  window.__TULVAR_CONFIG__ = { apiBaseUrl: 'http://api.test/api/' };
  storeTokens(OLD, 'r1');
  storeUser({ id: 5, tenant_id: 3 });
  setDefaultAuthorization(OLD);
  assign = vi.spyOn(pageNavigation, 'assign').mockImplementation(() => {});
  toastError.mockClear();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete window.__TULVAR__;
  delete window.__TULVAR_CONFIG__;
});

describe('request preparation', () => {
  it('joins paths with one slash and sends token, tenant and CSRF headers', async () => {
    const meta = document.createElement('meta');
    meta.name = 'csrf-token';
    meta.content = 'csrf-1';
    document.head.append(meta);
    const seen = installFakeServer(() => ({ status: 200, body: { data: 1 } }));

    const res = await api.get('sales/invoices', { page: 2 });
    await api.get('/auth/me');
    meta.remove();

    expect(res).toMatchObject({ data: { data: 1 }, status: 200 });
    expect(seen.map((r) => r.url)).toEqual([
      'http://api.test/api/sales/invoices?page=2',
      'http://api.test/api/auth/me',
    ]);
    expect(seen[0].headers).toMatchObject({
      Authorization: `Bearer ${OLD}`,
      'X-Tenant-ID': '3',
      'X-CSRF-TOKEN': 'csrf-1',
      Accept: 'application/json',
    });
  });

  it('leaves out the tenant when the user has none and the JSON type for form data', async () => {
    storeUser({ id: 5, tenant_id: null });
    const seen = installFakeServer(() => ({ status: 200 }));
    const form = new FormData();
    form.append('file', 'x');

    await api.post('items/import', form);

    expect(seen[0].headers).not.toHaveProperty('X-Tenant-ID');
    expect(seen[0].headers['Content-Type'] ?? '').not.toContain('application/json');
  });
});

describe('token refresh', () => {
  it('refreshes once for two GETs that both get 401, and both succeed with the new token', async () => {
    const seen = tokenServer();

    const [a, b] = await Promise.all([api.get('sales/invoices'), api.get('master/parties')]);

    expect(a.data.data.ok).toBe('/sales/invoices');
    expect(b.data.data.ok).toBe('/master/parties');
    expect(refreshes(seen)).toHaveLength(1);
    expect(refreshes(seen)[0].body).toEqual({ refresh_token: 'r1' });
    expect([getAccessToken(), getRefreshToken()]).toEqual([NEW, 'r2']);
  });

  it.each<{ headers?: Record<string, string>; replayed: boolean }>([
    { headers: undefined, replayed: false },
    { headers: { 'Idempotency-Key': 'k-1' }, replayed: true },
    { headers: { 'idempotency-key': 'k-1' }, replayed: true },
  ])('a POST with headers $headers is replayed: $replayed', async ({ headers, replayed }) => {
    const seen = tokenServer();

    const call = api.post('sales/pos-invoices', { total: 10 }, { headers });

    if (replayed) {
      await expect(call).resolves.toMatchObject({ status: 200 });
      const posts = seen.filter((r) => pathOf(r) === '/sales/pos-invoices');
      expect(posts).toHaveLength(2);
      expect(posts.map((p) => p.headers['Idempotency-Key'] ?? p.headers['idempotency-key'])).toEqual([
        'k-1',
        'k-1',
      ]);
    } else {
      expect((await failure(call)).status).toBe(401);
      expect(seen.filter((r) => pathOf(r) === '/sales/pos-invoices')).toHaveLength(1);
    }
    // Either way the session survives with the new tokens.
    expect(getAccessToken()).toBe(NEW);
    expect(assign).not.toHaveBeenCalled();
  });

  it('ends the session when the refresh itself gets 401: sign-out steps first, then the sign-in page', async () => {
    const seen = tokenServer({ status: 401, body: { message: 'Refresh token expired.' } });
    let settle!: () => void;
    const stepsDone = new Promise<void>((resolve) => (settle = resolve));
    const removeHook = onSignOut(() => stepsDone);

    try {
      const [a, b] = await Promise.allSettled([api.get('a'), api.get('b')]);

      expect(refreshes(seen)).toHaveLength(1);
      for (const r of [a, b]) expect(r).toMatchObject({ status: 'rejected', reason: { status: 401 } });
      expect([getAccessToken(), getRefreshToken(), getStoredUser()]).toEqual([null, null, null]);
      // The page stays until the sign-out steps (the drain settling, the store locking) are done.
      expect(assign).not.toHaveBeenCalled();
      settle();
      await vi.waitFor(() => expect(assign).toHaveBeenCalledTimes(1));
      expect(assign).toHaveBeenCalledWith('/login');
    } finally {
      removeHook();
    }
  });

  // Only a refusal of the refresh token ends the session; a server that cannot be asked keeps it.
  it.each<[string, FakeAnswer, { ended: boolean; state: ConnectionState; status?: number }]>([
    ['no answer', { status: 0, network: 'error' }, { ended: false, state: 'outage' }],
    ['502', { status: 502 }, { ended: false, state: 'outage', status: 502 }],
    ['503', { status: 503 }, { ended: false, state: 'maintenance', status: 503 }],
    ['504', { status: 504 }, { ended: false, state: 'outage', status: 504 }],
    ['a 200 without a token', { status: 200, body: { data: { user: {} } } }, { ended: false, state: 'up' }],
    ['400', { status: 400, body: { message: 'Bad refresh.' } }, { ended: true, state: 'up', status: 401 }],
  ])('a refresh answered with %s', async (_, answer, expected) => {
    const seen = tokenServer(answer);
    const [a, b] = await Promise.allSettled([api.get('a'), api.get('b')]);

    expect(refreshes(seen)).toHaveLength(1);
    for (const r of [a, b]) {
      expect(r.status).toBe('rejected');
      expect((r as PromiseRejectedResult).reason.status).toBe(expected.status);
    }
    expect(useConnectionStore().state).toBe(expected.state);
    if (expected.ended) {
      expect([getAccessToken(), getStoredUser()]).toEqual([null, null]);
      await vi.waitFor(() => expect(assign).toHaveBeenCalledWith('/login'));
    } else {
      expect([getAccessToken(), getRefreshToken()]).toEqual([OLD, 'r1']);
      expect(getStoredUser()).toEqual({ id: 5, tenant_id: 3 });
      expect(assign).not.toHaveBeenCalled();
    }
  });

  it('a call of a session that has ended is neither sent nor answered by a refresh', async () => {
    const seen = tokenServer();
    const session = sessionGeneration();
    clearCredentials();
    storeTokens(OLD, 'r1');
    storeUser({ id: 5, tenant_id: 3 });

    const err = await failure(api.get('a', undefined, { session }));

    expect(err.cancelled).toBe(true);
    expect(seen).toHaveLength(0);
  });

  it('stores a revoked refresh token as empty text and the user the refresh hands back', async () => {
    tokenServer({
      status: 200,
      body: { data: { token: NEW, refresh_token: null, user: { id: 5, tenant_id: 4 } } },
    });
    await api.get('a');
    expect(localStorage.getItem('refresh_token')).toBe('');
    expect(getStoredUser()).toEqual({ id: 5, tenant_id: 4 });
  });

  it('goes to the sign-in page without refreshing when no refresh token is stored', async () => {
    localStorage.removeItem('refresh_token');
    const seen = tokenServer();
    expect((await failure(api.get('a'))).status).toBe(401);
    expect(refreshes(seen)).toHaveLength(0);
    await vi.waitFor(() => expect(assign).toHaveBeenCalledWith('/login'));
  });

  it('shows "Access Restricted" for a restricted sign-in and leaves for /login after 2 s', async () => {
    vi.useFakeTimers();
    const seen = installFakeServer(() => ({
      status: 401,
      body: { message: 'Sign-in is allowed from 09:00 to 18:00.', data: { code: 'login_hours_restricted' } },
    }));

    const err = await failure(api.get('a'));

    expect(err.code).toBe('login_hours_restricted');
    expect(refreshes(seen)).toHaveLength(0);
    expect(toastError).toHaveBeenCalledWith(
      'Access Restricted',
      'Sign-in is allowed from 09:00 to 18:00.',
      8000,
    );
    expect(getAccessToken()).toBeNull();
    expect(assign).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(assign).toHaveBeenCalledWith('/login');
  });
});

describe('connection state', () => {
  const answers: Record<string, FakeAnswer> = {
    '503': { status: 503, body: { message: 'Down for maintenance' } },
    '502': { status: 502 },
    '504': { status: 504 },
    '409': { status: 409, body: { message: 'Duplicate request' } },
    keyReused: {
      status: 409,
      body: { message: 'Key used with another body', code: 'idempotency_key_reused' },
    },
    keyBusy: { status: 409, body: { message: 'Still being processed', code: 'idempotency_in_progress' } },
    '500': { status: 500, body: { message: 'Boom' } },
    '422': { status: 422, body: { message: 'Invalid', errors: { name: ['Required'] } } },
    network: { status: 0, network: 'error' },
    timeout: { status: 0, network: 'timeout' },
    ok: { status: 200 },
  };

  it.each<[ConnectionState, string[], ConnectionState]>([
    ['up', ['503'], 'maintenance'],
    ['up', ['502'], 'outage'],
    ['up', ['504'], 'outage'],
    ['up', ['network'], 'outage'],
    ['up', ['409'], 'stale'],
    ['up', ['keyReused', 'keyBusy'], 'up'],
    ['up', ['500', '422'], 'up'],
    ['up', ['503', 'timeout'], 'maintenance'],
    ['up', ['409', 'network', '503', 'ok'], 'stale'],
    ['outage', ['ok'], 'outage'],
  ])('from %s, answers %j leave %s', async (start, sequence, end) => {
    const connection = useConnectionStore();
    connection.setState(start);
    for (const name of sequence) {
      installFakeServer(() => answers[name]);
      await api.get('x').catch(() => {});
    }
    expect(connection.state).toBe(end);
  });

  it('builds the failure from the body, else from the transport', async () => {
    installFakeServer(() => answers['422']);
    const invalid = await failure(api.put('items/1', {}));
    expect(invalid).toMatchObject({ message: 'Invalid', status: 422, errors: { name: ['Required'] } });

    installFakeServer(() => answers.timeout);
    const timedOut = await failure(api.get('x', undefined, { timeout: 5 }));
    expect(timedOut.message).toBe('timeout of 5ms exceeded');
    expect(timedOut.status).toBeUndefined();
  });

  it('leaves the state alone when the caller cancels', async () => {
    const seen = installFakeServer(() => answers.ok);
    const abort = new AbortController();
    abort.abort();
    const err = await failure(api.get('x', undefined, { signal: abort.signal }));
    expect(err.cancelled).toBe(true);
    expect(seen).toHaveLength(0);
    expect(useConnectionStore().state).toBe('up');
  });
});

describe('offline writes on the desktop', () => {
  beforeEach(() => {
    window.__TULVAR__ = { invoke: vi.fn(async () => null) as never, listen: () => () => {} };
  });

  it('refuses a PUT before sending while the network is gone, but still sends a GET', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const seen = installFakeServer(() => ({ status: 200 }));

    const err = await failure(api.put('items/1', { name: 'x' }));
    await api.get('items/1');

    expect(err.message).toBe(OFFLINE_WRITE_MESSAGE);
    expect(err.status).toBeUndefined();
    expect(seen.map((r) => r.method)).toEqual(['GET']);
    expect(useConnectionStore().state).toBe('outage');
  });

  it.each<[ConnectionState, boolean]>([
    ['offline', true],
    ['outage', false],
    ['maintenance', false],
  ])('with the network up and the state %s, a DELETE is refused: %s', async (state, refused) => {
    useConnectionStore().setState(state);
    const seen = installFakeServer(() => ({ status: 200 }));
    await api.delete('items/1').catch(() => {});
    expect(seen).toHaveLength(refused ? 0 : 1);
  });

  it('never refuses outside the desktop', async () => {
    delete window.__TULVAR__;
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const seen = installFakeServer(() => ({ status: 200 }));
    await api.post('items', {});
    expect(seen).toHaveLength(1);
  });
});

describe('one session for the windows of the desktop host', () => {
  let keychain: Map<string, string>;
  let commands: string[];

  function inWindow(label: string) {
    keychain = new Map();
    commands = [];
    window.__TULVAR_WINDOW__ = label;
    window.__TULVAR__ = {
      invoke: (async (command: string, args: Record<string, string> = {}) => {
        commands.push(command);
        if (command === 'token_get') return keychain.get(args.kind!) ?? null;
        if (command === 'token_set') keychain.set(args.kind!, args.value!);
        if (command === 'token_clear') keychain.delete(args.kind!);
        return null;
      }) as never,
      listen: () => () => {},
    };
  }

  /** Another window's end of the channel; answers a renewal request the way `answer` says. */
  function otherWindow(answer: (message: { type: string; id?: string }) => unknown) {
    const channel = new BroadcastChannel('tulvar-session');
    const heard: { type: string }[] = [];
    channel.onmessage = (e: MessageEvent) => {
      heard.push(e.data);
      const reply = answer(e.data);
      if (reply) channel.postMessage(reply);
    };
    return { heard, channel };
  }

  afterEach(() => {
    delete window.__TULVAR_WINDOW__;
  });

  it('a 401 after another window refreshed takes the pair from the keychain instead of refreshing', async () => {
    inWindow('main');
    storeTokens(OLD, 'r1');
    await keychainSettled();
    keychain.set('auth_token', NEW);
    keychain.set('refresh_token', 'r2');
    const seen = tokenServer();

    await expect(api.get('a')).resolves.toMatchObject({ status: 200 });

    expect(refreshes(seen)).toHaveLength(0);
    expect([getAccessToken(), getRefreshToken()]).toEqual([NEW, 'r2']);
  });

  it('a preview window has the main window renew the session and never writes the shared copies', async () => {
    inWindow('preview');
    keychain.set('auth_token', OLD);
    keychain.set('refresh_token', 'r1');
    await restoreCredentials();
    const main = otherWindow((m) => {
      if (m.type !== 'renew') return null;
      keychain.set('auth_token', NEW);
      keychain.set('refresh_token', 'r2');
      return { type: 'renewal', id: m.id, outcome: 'renewed' };
    });
    const seen = tokenServer();

    const [a, b] = await Promise.all([api.get('a'), api.get('b')]);

    expect([a.status, b.status]).toEqual([200, 200]);
    expect(refreshes(seen)).toHaveLength(0);
    expect(main.heard.filter((m) => m.type === 'renew')).toHaveLength(1);
    expect(getAccessToken()).toBe(NEW);

    // Ending its own session (sign-in hours, a refused renewal) leaves the main window's alone.
    clearCredentials();
    await keychainSettled();
    expect(getStoredUser()).toBeNull();
    expect(Object.fromEntries(keychain)).toEqual({ auth_token: NEW, refresh_token: 'r2' });
    expect(localStorage.getItem('auth_user')).not.toBeNull();
    expect(commands.filter((c) => c !== 'token_get')).toEqual([]);
    main.channel.close();
  });

  it('the main window renews for a window that asks, once, and tells it when the session ends', async () => {
    inWindow('main');
    storeTokens(OLD, 'r1');
    joinSessionWindows();
    const seen = tokenServer();
    const renewals: unknown[] = [];
    const preview = otherWindow((m) => {
      if (m.type === 'renewal') renewals.push(m);
      return null;
    });

    preview.channel.postMessage({ type: 'renew', id: 'x1', stale: OLD });
    await vi.waitFor(() => expect(renewals).toHaveLength(1));
    // A second request for the same stale token finds the work done.
    preview.channel.postMessage({ type: 'renew', id: 'x2', stale: OLD });
    await vi.waitFor(() => expect(renewals).toHaveLength(2));

    expect(renewals).toEqual([
      { type: 'renewal', id: 'x1', outcome: 'renewed' },
      { type: 'renewal', id: 'x2', outcome: 'renewed' },
    ]);
    expect(refreshes(seen)).toHaveLength(1);
    expect(keychain.get('auth_token')).toBe(NEW);

    clearCredentials();
    await vi.waitFor(() => expect(preview.heard.at(-1)).toEqual({ type: 'signed-out' }));
    preview.channel.close();
  });
});
