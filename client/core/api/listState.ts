// State of one list screen over a resource: the loaded page, its paging, a busy flag and the
// last failure's text.
import { ref, shallowRef, type Ref } from 'vue';
import type { AnyData } from './client';
import { ApiError } from './errors';
import type { Id, ListParams, Page, ResourceClient, WriteOptions } from './resource';

export interface Pagination {
  current_page: number;
  last_page: number;
  per_page: number;
  total: number;
}

type Verb = 'fetch' | 'create' | 'update' | 'delete';

/**
 * The text for a failure: server and network failures get the fixed "Failed to <verb> <name>";
 * a failure raised by client code (a refused host command, a thrown Error) keeps its own words.
 */
function failureText(failure: unknown, verb: Verb, name: string): string {
  const fixed = `Failed to ${verb} ${name}`;
  if (failure instanceof ApiError) return fixed;
  if (typeof failure === 'string' && failure) return failure;
  if (failure instanceof Error && failure.message) return failure.message;
  return fixed;
}

export function useListState<T extends { id?: Id } = AnyData>(
  resourceClient: ResourceClient<T>,
  name: string,
) {
  const items = shallowRef<T[]>([]) as Ref<T[]>;
  const pagination = ref<Pagination>({ current_page: 1, last_page: 1, per_page: 0, total: 0 });
  const isLoading = ref(false);
  const error = ref<string | null>(null);

  async function run<R>(verb: Verb, call: () => Promise<R>): Promise<R> {
    isLoading.value = true;
    error.value = null;
    try {
      return await call();
    } catch (failure) {
      error.value = failureText(failure, verb, name);
      throw failure;
    } finally {
      isLoading.value = false;
    }
  }

  function fetchList(params: ListParams = {}): Promise<Page<T>> {
    return run('fetch', async () => {
      const page = await resourceClient.list(params);
      items.value = page.data ?? [];
      pagination.value = {
        current_page: page.current_page,
        last_page: page.last_page,
        per_page: page.per_page,
        total: page.total,
      };
      return page;
    });
  }

  const get = (id: Id) => run('fetch', () => resourceClient.get(id));
  const create = (body: unknown, options?: WriteOptions) =>
    run('create', () => resourceClient.create(body, options));
  const update = (id: Id, body: unknown, options?: WriteOptions) =>
    run('update', () => resourceClient.update(id, body, options));
  const remove = (id: Id, remarks?: string) => run('delete', () => resourceClient.delete(id, remarks));

  /** Merges fields into the loaded row with that id (after an inline change). */
  function patchItem(id: Id, fields: Partial<T>): void {
    items.value = items.value.map((row) => (row.id === id ? { ...row, ...fields } : row));
  }

  return { items, pagination, isLoading, error, fetchList, get, create, update, remove, patchItem };
}

export type ListState<T extends { id?: Id } = AnyData> = ReturnType<typeof useListState<T>>;
