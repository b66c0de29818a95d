// The host's store and outbox commands, one call each. Results and failures are the host's own:
// a failure arrives as the command's message text.
import { invoke } from '@/core/desktop';

export interface UpsertRow {
  id: number;
  updatedAt: string;
  docDate?: string | null;
  partyId?: number | null;
  warehouseId?: number | null;
  status?: string | null;
  amount?: number | null;
  deletedAt?: string | null;
  record: unknown;
}

export interface QuerySpec {
  ids?: number[];
  search?: string;
  includeDeleted?: boolean;
  sortBy?: string;
  sortOrder?: string;
  page?: number;
  perPage?: number;
  docDateFrom?: string;
  docDateTo?: string;
  warehouseIds?: number[];
  partyIds?: number[];
  statuses?: string[];
}

export interface QueryResult<T = unknown> {
  data: T[];
  total: number;
}

export interface Deletion {
  id: number;
  deletedAt?: string | null;
  hard?: boolean;
}

export interface SyncCursor {
  lastUpdatedAt: string | null;
  lastId: number | null;
  seededFyFloor: string | null;
  lastSyncedAt: string | null;
}

export interface CursorWrite {
  tenantId: number;
  resource: string;
  lastUpdatedAt?: string;
  lastId?: number;
  seededFyFloor?: string;
  lastSyncedAt?: string;
}

export type SaleStatus = 'pending' | 'failed' | 'synced';

export interface OutboxRow<P = unknown> {
  localId: string;
  idempotencyKey: string;
  payload: P | null;
  status: SaleStatus;
  error: string | null;
  serverInvoiceId: string | null;
  createdAt: string;
  /** Moves on with every edit; a mark names the version it answers. */
  version: number;
  /** Sent without a definite answer yet: edits and removal wait for the answer. */
  inFlight: boolean;
}

export interface SaleCounts {
  pending: number;
  failed: number;
}

// The bridge refuses a key whose value does not fit the command, and an undefined one would
// reach it as null: leave such keys out.
function defined(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, defined(args));
}

export const DesktopStore = {
  isUnlocked: () => call<boolean>('store_is_unlocked'),
  unlock: (tenantId: number, passphrase?: string, dataDir?: string) =>
    call<null>('store_unlock', { tenantId, passphrase, dataDir }),
  lock: () => call<null>('store_lock'),
  dataDir: () => call<string>('store_data_dir'),

  metaGet: (tenantId: number, resource: string) =>
    call<SyncCursor | null>('store_meta_get', { tenantId, resource }),
  metaSet: (cursor: CursorWrite) => call<null>('store_meta_set', { ...cursor }),
  bulkUpsert: (tenantId: number, resource: string, rows: UpsertRow[]) =>
    call<number>('store_bulk_upsert', { tenantId, resource, rows }),
  get: <T = unknown>(tenantId: number, resource: string, id: number) =>
    call<T | null>('store_get', { tenantId, resource, id }),
  query: <T = unknown>(tenantId: number, resource: string, spec: QuerySpec) =>
    call<QueryResult<T>>('store_query', { tenantId, resource, spec: defined({ ...spec }) }),
  applyDeletions: (tenantId: number, resource: string, deletions: Deletion[]) =>
    call<null>('store_apply_deletions', { tenantId, resource, deletions }),

  saleEnqueue: (tenantId: number, localId: string, idempotencyKey: string, payload: unknown) =>
    call<null>('sale_enqueue', { tenantId, localId, idempotencyKey, payload }),
  salePending: <P = unknown>(tenantId: number) => call<OutboxRow<P>[]>('sale_pending', { tenantId }),
  saleList: <P = unknown>(tenantId: number, statuses?: SaleStatus[]) =>
    call<OutboxRow<P>[]>('sale_list', { tenantId, statuses }),
  /** The sale as it is now, marked in flight, when it is pending or failed; null otherwise. */
  saleClaim: <P = unknown>(tenantId: number, localId: string) =>
    call<OutboxRow<P> | null>('sale_claim', { tenantId, localId }),
  saleMarkSynced: (tenantId: number, localId: string, serverInvoiceId?: string | null, version?: number) =>
    call<null>('sale_mark_synced', { tenantId, localId, serverInvoiceId, version }),
  saleMarkFailed: (tenantId: number, localId: string, error: string, version?: number) =>
    call<null>('sale_mark_failed', { tenantId, localId, error, version }),
  saleUpdate: (tenantId: number, localId: string, payload: unknown) =>
    call<null>('sale_update', { tenantId, localId, payload }),
  saleDelete: (tenantId: number, localId: string) => call<null>('sale_delete', { tenantId, localId }),
  saleCounts: (tenantId: number) => call<SaleCounts>('sale_counts', { tenantId }),
};
