// Lists and details of the registered resources on the desktop: from the store while the server
// is out of reach, from the server otherwise (writing what it sent through to the store), and
// from the store again when the server could not be reached. A refusal (403, 404, …) is the
// server's answer and stands: the device never shows what the server has just withheld.
import type { Id, ListParams, OfflineReader, Page } from '@/core/api/resource';
import { isDesktop } from '@/core/desktop';
import { cacheRecords, isOfflineForReads, offlineGet, offlineList } from './offlineData';
import { ResourceRegistry } from './registry';

/** No answer (network failure, time-out) or a server error: the device may stand in. */
export function serverUnreachable(failure: unknown): boolean {
  const f = failure as { status?: unknown; cancelled?: unknown } | null;
  if (f?.cancelled === true) return false;
  return typeof f?.status !== 'number' || f.status >= 500;
}

export const fallbackReader: OfflineReader = {
  async list<T>(resource: string, params: ListParams, fromServer: () => Promise<Page<T>>): Promise<Page<T>> {
    if (!isDesktop() || !ResourceRegistry.has(resource)) return fromServer();
    if (isOfflineForReads()) {
      const local = await offlineList<T>(resource, params);
      if (local) return local;
    }
    let page: Page<T>;
    try {
      page = await fromServer();
    } catch (failure) {
      if (!serverUnreachable(failure)) throw failure;
      const local = await offlineList<T>(resource, params);
      if (local) return local;
      throw failure;
    }
    void cacheRecords(resource, page?.data ?? []);
    return page;
  },

  async get<T>(resource: string, id: Id, fromServer: () => Promise<T>): Promise<T> {
    if (!isDesktop() || !ResourceRegistry.has(resource)) return fromServer();
    if (isOfflineForReads()) {
      const local = await offlineGet<T>(resource, id);
      if (local !== null) return local;
    }
    let record: T;
    try {
      record = await fromServer();
    } catch (failure) {
      if (!serverUnreachable(failure)) throw failure;
      const local = await offlineGet<T>(resource, id);
      if (local !== null) return local;
      throw failure;
    }
    if (typeof (record as { id?: unknown } | null)?.id === 'number') await cacheRecords(resource, [record]);
    return record;
  },
};
