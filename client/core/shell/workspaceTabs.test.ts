import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, nextTick } from 'vue';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { runSignOutHooks, runTenantChangeHooks } from '@/core/lifecycle';
import { confirmDialog } from '@/shared/confirm';
import { TABS_LIST_KEY, useWorkspaceTabs } from './workspaceTabs';

vi.mock('@/shared/confirm', () => ({ confirmDialog: vi.fn() }));

const Page = { template: '<div />' };

async function setup(): Promise<{ router: Router; tabs: ReturnType<typeof useWorkspaceTabs> }> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: Page },
      { path: '/sales/invoices', name: 'sales-invoices', component: Page, meta: { title: 'Sales Invoices' } },
      {
        path: '/sales/invoices/create',
        name: 'sales-invoices-create',
        component: Page,
        meta: { title: 'New Sales Invoice' },
      },
      { path: '/master/parties', name: 'master-parties', component: Page, meta: { title: 'Parties' } },
    ],
  });
  const pinia = createPinia();
  const app = createApp({ render: () => null });
  app.use(pinia).use(router);
  setActivePinia(pinia);
  const tabs = app.runWithContext(() => useWorkspaceTabs());
  router.afterEach((to) => tabs.syncFromRoute(to));
  await router.push('/');
  return { router, tabs };
}

async function visit(router: Router, ...paths: string[]): Promise<void> {
  for (const p of paths) await router.push(p);
}

const stored = () => JSON.parse(sessionStorage.getItem(TABS_LIST_KEY) ?? 'null');

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  vi.mocked(confirmDialog).mockReset();
});

describe('workspace tabs store', () => {
  it('keeps the list in session storage and picks it up again', async () => {
    const first = await setup();
    await visit(first.router, '/sales/invoices', '/master/parties');
    first.tabs.togglePin('/master/parties');
    expect(stored()).toEqual([
      { path: '/sales/invoices', title: 'Invoices' },
      { path: '/master/parties', title: 'Parties', pinned: true },
    ]);
    const second = await setup();
    expect(second.tabs.tabs.map((t) => t.path)).toEqual(['/sales/invoices', '/master/parties']);
  });

  it('asks before closing a dirty tab and keeps it when the user says no', async () => {
    const { router, tabs } = await setup();
    await visit(router, '/sales/invoices', '/sales/invoices/create');
    tabs.markDirty('/sales/invoices/create');

    vi.mocked(confirmDialog).mockResolvedValueOnce(false);
    await tabs.close('/sales/invoices/create');
    expect(confirmDialog).toHaveBeenCalledWith(
      expect.objectContaining({
        header: 'Close tab?',
        message: 'This tab has unsaved changes. Close it and discard them?',
        acceptLabel: 'Close tab',
        rejectLabel: 'Keep editing',
      }),
    );
    expect(tabs.tabs).toHaveLength(2);
    expect(tabs.isDirty('/sales/invoices/create')).toBe(true);

    vi.mocked(confirmDialog).mockResolvedValueOnce(true);
    await tabs.close('/sales/invoices/create');
    expect(tabs.tabs.map((t) => t.path)).toEqual(['/sales/invoices']);
    expect(tabs.isDirty('/sales/invoices/create')).toBe(false);
    expect(router.currentRoute.value.fullPath).toBe('/sales/invoices');
  });

  it('closing a clean tab asks nothing; the last one leads home', async () => {
    const { router, tabs } = await setup();
    await visit(router, '/master/parties');
    await tabs.closeActive();
    expect(confirmDialog).not.toHaveBeenCalled();
    expect(router.currentRoute.value.fullPath).toBe('/');
    expect(tabs.activePath).toBe('');
  });

  it('steps cyclically with the router', async () => {
    const { router, tabs } = await setup();
    await visit(router, '/sales/invoices', '/master/parties');
    await tabs.step(1);
    expect(router.currentRoute.value.fullPath).toBe('/sales/invoices');
    await tabs.step(-1);
    expect(router.currentRoute.value.fullPath).toBe('/master/parties');
  });

  it.each([
    ['sign-out', runSignOutHooks],
    ['tenant change', runTenantChangeHooks],
  ])('forgets the list and its stored copy on %s', async (_, run) => {
    const { router, tabs } = await setup();
    await visit(router, '/sales/invoices');
    tabs.markDirty('/sales/invoices');
    await run();
    await nextTick();
    expect(tabs.tabs).toEqual([]);
    expect(tabs.isDirty('/sales/invoices')).toBe(false);
    expect(sessionStorage.getItem(TABS_LIST_KEY)).toBeNull();
  });

  it('keeps no tabs when switched off on the device', async () => {
    localStorage.setItem('workspace.tabs', '0');
    const { router, tabs } = await setup();
    await visit(router, '/sales/invoices');
    expect(tabs.isEnabled).toBe(false);
    expect(tabs.tabs).toEqual([]);
    expect(sessionStorage.getItem(TABS_LIST_KEY)).toBeNull();
  });
});
