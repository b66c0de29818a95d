import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runSignOutHooks } from '@/core/lifecycle';
import { createCachedLoader } from './cachedLoader';
import { storeTokens, storeUser } from './credentials';

/** A fetch function whose answers are released by hand, counting its calls. */
function controlledFetch() {
  const pending: ((v: string) => void)[] = [];
  const fn = vi.fn(() => new Promise<string>((resolve) => pending.push(resolve)));
  return { fn, answer: (v: string) => pending.shift()!(v) };
}

beforeEach(() => {
  localStorage.clear();
  storeTokens('t', 'r');
  storeUser({ id: 1, tenant_id: 3 });
});
afterEach(() => vi.useRealTimers());

describe('createCachedLoader', () => {
  it('shares one fetch between overlapping loads and refreshes', async () => {
    const { fn, answer } = controlledFetch();
    const loader = createCachedLoader(fn);
    const calls = [loader.load(), loader.load(), loader.refresh()];
    expect(loader.loading.value).toBe(true);
    answer('parties');
    await Promise.all(calls);
    expect(fn).toHaveBeenCalledTimes(1);
    expect([loader.data.value, loader.loading.value]).toEqual(['parties', false]);
  });

  it('fetches again when the answer is older than the ttl or from another tenant', async () => {
    vi.useFakeTimers();
    const fn = vi.fn(async () => 'x');
    const loader = createCachedLoader(fn, 300_000);
    await loader.load();
    vi.advanceTimersByTime(299_000);
    await loader.load();
    expect(fn).toHaveBeenCalledTimes(1);

    vi.advanceTimersByTime(1000);
    await loader.load();
    expect(fn).toHaveBeenCalledTimes(2);

    storeUser({ id: 1, tenant_id: 4 });
    await loader.load();
    expect(fn).toHaveBeenCalledTimes(3);
    await loader.refresh();
    expect(fn).toHaveBeenCalledTimes(4);
  });

  it('does nothing without a stored access token', async () => {
    localStorage.removeItem('auth_token');
    const fn = vi.fn(async () => 'x');
    const loader = createCachedLoader(fn);
    await loader.load();
    await loader.refresh();
    expect(fn).not.toHaveBeenCalled();
  });

  it('forgets its answer at sign-out, including one still on its way', async () => {
    const { fn, answer } = controlledFetch();
    const loader = createCachedLoader(fn);
    const first = loader.load();
    answer('tenant 3 data');
    await first;

    const late = loader.refresh();
    await runSignOutHooks();
    answer('late tenant 3 data');
    await late;
    expect([loader.data.value, loader.loading.value]).toEqual([null, false]);

    storeUser({ id: 9, tenant_id: 3 });
    const again = loader.load();
    answer('fresh');
    await again;
    expect(loader.data.value).toBe('fresh');
  });
});
