import { describe, expect, it } from 'vitest';
import { ApiError } from './errors';
import { useListState } from './listState';
import { ResourceClient, type Page } from './resource';

type Row = { id: number; name: string; qty?: number };

/** A resource whose calls answer from memory or fail with the given failure. */
class FakeParties extends ResourceClient<Row> {
  failure: unknown = null;
  constructor() {
    super('master/parties');
  }
  private answer<T>(value: T): Promise<T> {
    return this.failure === null ? Promise.resolve(value) : Promise.reject(this.failure);
  }
  override list(): Promise<Page<Row>> {
    return this.answer({
      data: [
        { id: 1, name: 'A' },
        { id: 2, name: 'B' },
      ],
      total: 12,
      per_page: 2,
      current_page: 1,
      last_page: 6,
      from: 1,
      to: 2,
    });
  }
  override get(id: number): Promise<Row> {
    return this.answer({ id, name: 'A' });
  }
  override create(): Promise<Row> {
    return this.answer({ id: 3, name: 'C' });
  }
  override update(id: number): Promise<Row> {
    return this.answer({ id, name: 'D' });
  }
  override delete(): Promise<null> {
    return this.answer(null);
  }
}

describe('useListState', () => {
  it('loads a page with its paging and patches a loaded row', async () => {
    const list = useListState(new FakeParties(), 'parties');
    const loading = list.fetchList({ page: 1 });
    expect(list.isLoading.value).toBe(true);
    await loading;

    expect(list.isLoading.value).toBe(false);
    expect(list.pagination.value).toEqual({ current_page: 1, last_page: 6, per_page: 2, total: 12 });
    list.patchItem(2, { qty: 5 });
    expect(list.items.value).toEqual([
      { id: 1, name: 'A' },
      { id: 2, name: 'B', qty: 5 },
    ]);
  });

  const serverFailure = new ApiError('Server Error', { status: 500 });
  it.each([
    ['fetchList', serverFailure, 'Failed to fetch parties'],
    ['get', serverFailure, 'Failed to fetch parties'],
    ['create', new ApiError('Network Error'), 'Failed to create parties'],
    ['update', serverFailure, 'Failed to update parties'],
    ['remove', serverFailure, 'Failed to delete parties'],
    ['fetchList', 'Local store is locked.', 'Local store is locked.'],
    ['update', new Error('Printer not found'), 'Printer not found'],
  ] as const)('%s failing with %s sets "%s" and passes the failure on', async (call, failure, text) => {
    const parties = new FakeParties();
    const list = useListState(parties, 'parties');
    parties.failure = failure;

    const run = list[call] as (...args: unknown[]) => Promise<unknown>;
    await expect(run(1, {})).rejects.toBe(failure);
    expect([list.error.value, list.isLoading.value]).toEqual([text, false]);

    parties.failure = null;
    await list.fetchList();
    expect(list.error.value).toBeNull();
  });
});
