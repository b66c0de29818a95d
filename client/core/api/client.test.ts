import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { api, OFFLINE_WRITE_MESSAGE, setDefaultAuthorization } from './client';
import { useConnectionStore, type ConnectionState } from './connection';
import { getAccessToken, getRefreshToken, getStoredUser, storeTokens, storeUser } from './credentials';
import { ApiError } from './errors';
import { installFakeServer, pathOf, type FakeAnswer, type SeenRequest } from './fakeServer';
import { pageNavigation } from './navigation';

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

  it('ends the session when the refresh itself gets 401, without a second refresh', async () => {
    const seen = tokenServer({ status: 401, body: { message: 'Refresh token expired.' } });

    const [a, b] = await Promise.allSettled([api.get('a'), api.get('b')]);

    expect(refreshes(seen)).toHaveLength(1);
    for (const r of [a, b]) expect(r).toMatchObject({ status: 'rejected', reason: { status: 401 } });
    expect([getAccessToken(), getRefreshToken(), getStoredUser()]).toEqual([null, null, null]);
    expect(assign).toHaveBeenCalledTimes(1);
    expect(assign).toHaveBeenCalledWith('/login');
  });

  it.each([
    ['an answer without a token', { status: 200, body: { data: { user: {} } } }],
    ['a network failure', { status: 0, network: 'error' as const }],
  ])('treats %s from the refresh as a failed refresh', async (_, answer) => {
    tokenServer(answer);
    expect((await failure(api.get('a'))).status).toBe(401);
    expect(getAccessToken()).toBeNull();
    expect(assign).toHaveBeenCalledWith('/login');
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
    expect(assign).toHaveBeenCalledWith('/login');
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
    vi.advanceTimersByTime(2000);
    expect(assign).toHaveBeenCalledWith('/login');
  });
});

describe('connection state', () => {
  const answers: Record<string, FakeAnswer> = {
    '503': { status: 503, body: { message: 'Down for maintenance' } },
    '502': { status: 502 },
    '504': { status: 504 },
    '409': { status: 409, body: { message: 'Duplicate request' } },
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
