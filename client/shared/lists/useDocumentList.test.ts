import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';

const get = vi.fn();
vi.mock('@/core/api/client', () => ({ api: { get } }));
vi.mock('@/shared/notify', () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const { useDocumentList } = await import('./useDocumentList');
type List = ReturnType<typeof useDocumentList>;

const page = (rows: number) => ({
  data: {
    data: { data: Array.from({ length: rows }, (_, i) => ({ id: i + 1 })), total: 250, current_page: 1 },
  },
});

async function open(address: string): Promise<{ list: List; router: ReturnType<typeof createRouter> }> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/list', component: { render: () => null } }],
  });
  await router.push(address);
  let list!: List;
  const Host = defineComponent({
    setup() {
      list = useDocumentList({
        resource: 'sales/invoices',
        partyKey: 'customer_ids',
        partyAddress: 'party_id',
        extras: [{ key: 'delivery_status', mirror: true, list: true }],
        optionsPath: 'sales/invoices/options',
        loadFailed: 'Failed',
      });
      return () => h('div');
    },
  });
  mount(Host, { global: { plugins: [router] } });
  await flushPromises();
  return { list, router };
}

beforeEach(() => {
  vi.useFakeTimers();
  get.mockReset();
  get.mockImplementation(async (path: string) =>
    path.endsWith('/options') ? { data: { data: {} } } : page(3),
  );
});
afterEach(() => vi.useRealTimers());

const listCalls = () => get.mock.calls.filter((c) => c[0] === 'sales/invoices').map((c) => c[1]);

describe('document list state', () => {
  it('opens with the options first, then the page and filters the address names', async () => {
    const { list } = await open('/list?page=2&show_deleted=1&delivery_status=dispatched&view_id=41');
    expect(get.mock.calls.map((c) => c[0])).toEqual(['sales/invoices/options', 'sales/invoices']);
    expect(listCalls()[0]).toEqual({
      page: 2,
      per_page: 100,
      show_deleted: 1,
      delivery_status: 'dispatched',
    });
    expect(list.arrivalId.value).toBe(41);
    expect(list.serial(0)).toBe(101);
  });

  it('reloads page 1 at once on a filter, after 500 ms of quiet on typed text, and mirrors the address', async () => {
    const { list, router } = await open('/list?page=3');
    list.setDeleted('onlyDeleted', true);
    await nextTick();
    await flushPromises();
    expect(listCalls().at(-1)).toMatchObject({ page: 1, only_deleted: 1 });
    expect(router.currentRoute.value.query).toEqual({ only_deleted: '1' });

    const before = listCalls().length;
    list.filters.value.search = 'INV';
    await nextTick();
    list.filters.value.search = 'INV/2';
    await nextTick();
    vi.advanceTimersByTime(499);
    expect(listCalls().length).toBe(before);
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(listCalls().length).toBe(before + 1);
    expect(listCalls().at(-1)).toMatchObject({ search: 'INV/2', only_deleted: 1 });

    list.setPage(2);
    await flushPromises();
    expect(router.currentRoute.value.query).toEqual({ only_deleted: '1', search: 'INV/2', page: '2' });
    list.clearFilters();
    await nextTick();
    await flushPromises();
    expect(router.currentRoute.value.query).toEqual({});
  });
});
