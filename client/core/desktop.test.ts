import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_UNAVAILABLE, invoke, isDesktop, listen } from './desktop';

afterEach(() => {
  delete window.__TULVAR__;
});

describe('desktop bridge', () => {
  it('rejects with the fixed text and calls nothing outside the desktop', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke('printer_list')).rejects.toBe(BRIDGE_UNAVAILABLE);
    expect(listen('menu:printer-settings', () => {})).toBeTypeOf('function');
  });

  it('passes calls and subscriptions to the host object when present', async () => {
    const hostInvoke = vi.fn().mockResolvedValue(null);
    const unlisten = vi.fn();
    window.__TULVAR__ = { invoke: hostInvoke, listen: vi.fn().mockReturnValue(unlisten) };
    expect(isDesktop()).toBe(true);
    await expect(invoke('store_lock')).resolves.toBeNull();
    expect(hostInvoke).toHaveBeenCalledWith('store_lock', {});
    expect(listen('menu:printer-settings', () => {})).toBe(unlisten);
  });
});
