// A server resource ("sales/invoices") with the five calls every resource has. Resource modules
// extend it with their own calls, each returning `data` of the answer.
import { api, type AnyData } from './client';

/** One page of a list, as the server sends it under `data`. */
export interface Page<T = AnyData> {
  data: T[];
  total: number;
  per_page: number;
  current_page: number;
  last_page: number;
  from: number | null;
  to: number | null;
  aggregate?: Record<string, unknown>;
}

export type Id = number | string;
export type ListParams = Record<string, unknown>;

export interface WriteOptions {
  /** Sent as "Idempotency-Key"; makes the call safe to resend after a token refresh. */
  idempotencyKey?: string;
}

/**
 * Where the desktop's offline layer answers lists and details of the resources it keeps on the
 * device. Unset in a browser and until that layer installs itself; each call hands over the
 * server call so the reader can use it, fall back from it or skip it.
 */
export interface OfflineReader {
  list<T>(resource: string, params: ListParams, fromServer: () => Promise<Page<T>>): Promise<Page<T>>;
  get<T>(resource: string, id: Id, fromServer: () => Promise<T>): Promise<T>;
}

export const offlineReader: { current: OfflineReader | null } = { current: null };

function writeHeaders(options?: WriteOptions) {
  return options?.idempotencyKey ? { headers: { 'Idempotency-Key': options.idempotencyKey } } : undefined;
}

export class ResourceClient<T = AnyData> {
  constructor(readonly resource: string) {}

  protected path(...parts: Id[]): string {
    return [this.resource, ...parts.map((p) => encodeURIComponent(String(p)))].join('/');
  }

  list(params: ListParams = {}): Promise<Page<T>> {
    const fromServer = async () => (await api.get<{ data: Page<T> }>(this.resource, params)).data.data;
    const reader = offlineReader.current;
    return reader ? reader.list(this.resource, params, fromServer) : fromServer();
  }

  get(id: Id): Promise<T> {
    const fromServer = async () => (await api.get<{ data: T }>(this.path(id))).data.data;
    const reader = offlineReader.current;
    return reader ? reader.get(this.resource, id, fromServer) : fromServer();
  }

  async create(body: unknown, options?: WriteOptions): Promise<T> {
    return (await api.post<{ data: T }>(this.resource, body, writeHeaders(options))).data.data;
  }

  async update(id: Id, body: unknown, options?: WriteOptions): Promise<T> {
    return (await api.put<{ data: T }>(this.path(id), body, writeHeaders(options))).data.data;
  }

  async delete(id: Id, remarks?: string): Promise<AnyData> {
    const body = remarks !== undefined ? { remarks } : undefined;
    return (await api.delete(this.path(id), body)).data?.data;
  }
}
