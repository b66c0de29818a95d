import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import { installConnectionEvents, useConnectionStore, type ConnectionState } from './connection';
import MaintenanceOverlay from './MaintenanceOverlay.vue';
import { pageNavigation } from './navigation';

let fetchMock: ReturnType<typeof vi.fn>;
let reload: ReturnType<typeof vi.spyOn>;

function healthAnswers(status: number | 'down') {
  fetchMock.mockImplementation(async () => {
    if (status === 'down') throw new TypeError('Failed to fetch');
    return new Response(null, { status });
  });
}

beforeEach(() => {
  setActivePinia(createPinia());
  window.__TULVAR_CONFIG__ = { apiBaseUrl: 'http://api.test/api' };
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  healthAnswers(200);
  reload = vi.spyOn(pageNavigation, 'reload').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__TULVAR__;
  delete window.__TULVAR_CONFIG__;
});

describe('state rules', () => {
  it.each<[ConnectionState, ConnectionState, ConnectionState]>([
    ['up', 'outage', 'outage'],
    ['maintenance', 'outage', 'maintenance'],
    ['outage', 'maintenance', 'maintenance'],
    ['offline', 'outage', 'outage'],
    ['stale', 'up', 'stale'],
    ['stale', 'maintenance', 'stale'],
  ])('from %s, setState(%s) leaves %s', (from, next, end) => {
    const c = useConnectionStore();
    c.state = from;
    c.setState(next);
    expect(c.state).toBe(end);
  });

  it('leaves stale only by markUp, and derives its flags', () => {
    const c = useConnectionStore();
    c.markStale();
    c.markOffline();
    expect([c.state, c.isDown, c.isStale, c.isUnreachable]).toEqual(['stale', true, true, false]);
    c.markUp();
    c.markOffline();
    expect([c.state, c.isOffline, c.isUnreachable]).toEqual(['offline', true, true]);
  });
});

describe('probeHealth', () => {
  it.each<[number | 'down', ConnectionState]>([
    [200, 'up'],
    [404, 'up'],
    [500, 'up'],
    [503, 'maintenance'],
    [502, 'outage'],
    [504, 'outage'],
    ['down', 'outage'],
  ])('a health answer of %s gives %s', async (answer, state) => {
    const c = useConnectionStore();
    c.setState('offline');
    healthAnswers(answer);
    await c.probeHealth();
    expect(c.state).toBe(state);
  });

  it('asks the health URL directly, uncached, without a token, and shares a running probe', async () => {
    const c = useConnectionStore();
    await Promise.all([c.probeHealth(), c.probeHealth()]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('http://api.test/api/health');
    expect(init).toMatchObject({ cache: 'no-store' });
    expect(init.headers).toBeUndefined();
  });

  it.each<[number | 'down', ConnectionState]>([
    [503, 'stale'],
    ['down', 'stale'],
    [200, 'up'],
  ])('from stale, a health answer of %s gives %s', async (answer, state) => {
    const c = useConnectionStore();
    c.markStale();
    healthAnswers(answer);
    await c.probeHealth();
    expect(c.state).toBe(state);
  });
});

describe('timers', () => {
  it('probes every 10 s while the server is away and stops once it is back', async () => {
    vi.useFakeTimers();
    const c = useConnectionStore();
    healthAnswers(502);
    c.setState('outage');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(fetchMock).toHaveBeenCalledTimes(2);

    healthAnswers(200);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(c.state).toBe('up');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
  });

  it('counts down from 5 when stale and reloads at 0, without probing', async () => {
    vi.useFakeTimers();
    const c = useConnectionStore();
    c.setState('outage');
    c.markStale();
    expect(c.reloadIn).toBe(5);
    await vi.advanceTimersByTimeAsync(4000);
    expect([c.reloadIn, reload.mock.calls.length]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('runs the store probe at once and every 30 s until stopped', async () => {
    vi.useFakeTimers();
    const c = useConnectionStore();
    c.startStoreProbing();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
    c.stopStoreProbing();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
  });
});

describe('MaintenanceOverlay', () => {
  function mountIn(state: ConnectionState, desktop = false) {
    if (desktop) window.__TULVAR__ = { invoke: vi.fn() as never, listen: () => () => {} };
    const c = useConnectionStore();
    c.state = state;
    return { c, wrapper: mount(MaintenanceOverlay) };
  }

  it.each<[ConnectionState, boolean, string | null]>([
    ['up', false, null],
    ['maintenance', false, "We'll be right back"],
    ['outage', false, 'Connection lost'],
    ['offline', false, "You're offline"],
    ['stale', false, 'App needs to reload'],
    ['maintenance', true, "We'll be right back"],
    ['stale', true, 'App needs to reload'],
    ['outage', true, null],
    ['offline', true, null],
  ])('in state %s (desktop: %s) shows %s', (state, desktop, title) => {
    const { wrapper } = mountIn(state, desktop);
    const overlay = wrapper.find('[data-testid="connection-overlay"]');
    expect(overlay.exists()).toBe(title !== null);
    if (title) expect(overlay.find('h2').text()).toBe(title);
  });

  it('shows "Checking…" during a probe started by "Try now" and disappears when up', async () => {
    let answer: (r: Response) => void = () => {};
    fetchMock.mockImplementation(() => new Promise<Response>((r) => (answer = r)));
    const { wrapper } = mountIn('outage');
    expect(wrapper.text()).toContain('Reconnecting automatically');

    await wrapper.find('button').trigger('click');
    await wrapper.find('button').trigger('click');
    expect(wrapper.text()).toContain('Checking…');
    expect(fetchMock).toHaveBeenCalledTimes(1);

    answer(new Response(null, { status: 200 }));
    await vi.waitFor(() => expect(wrapper.find('[data-testid="connection-overlay"]').exists()).toBe(false));
  });

  it('counts down when stale and reloads at once on "Reload now"', async () => {
    vi.useFakeTimers();
    const { c, wrapper } = mountIn('up');
    c.markStale();
    await nextTick();
    expect(wrapper.text()).toContain('Reloading in 5s…');
    await vi.advanceTimersByTimeAsync(2000);
    expect(wrapper.text()).toContain('Reloading in 3s…');
    await wrapper.find('button').trigger('click');
    expect(wrapper.find('button').text()).toBe('Reload now');
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('installConnectionEvents', () => {
  it('follows the window network events and probes once at start', async () => {
    const c = useConnectionStore();
    installConnectionEvents();
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));

    window.dispatchEvent(new Event('offline'));
    expect(c.state).toBe('offline');
    window.dispatchEvent(new Event('online'));
    expect(reload).toHaveBeenCalledTimes(1); // a browser reloads

    window.__TULVAR__ = { invoke: vi.fn() as never, listen: () => () => {} };
    window.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(c.state).toBe('up')); // the desktop probes instead
    expect(reload).toHaveBeenCalledTimes(1);

    window.dispatchEvent(new Event('online')); // not offline: nothing happens
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});
