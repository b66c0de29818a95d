// Answers of registered resources from the on-device store, in the server's shapes, and the
// write-through of what the server sent.
import { useConnectionStore } from '@/core/api/connection';
import { getStoredUser } from '@/core/api/credentials';
import type { Page } from '@/core/api/resource';
import { DesktopStore, type UpsertRow } from './desktopStore';
import { numberOf, ResourceRegistry, textOf, type ListParams, type ServerRecord } from './registry';

export const OFFLINE_PAGE_SIZE = 50;

/** The signed-in user's tenant as a number, or null (reads and write-through use this one). */
export function storeTenant(): number | null {
  const tenant = getStoredUser()?.tenant_id;
  if (typeof tenant === 'number') return Number.isFinite(tenant) ? tenant : null;
  if (typeof tenant === 'string' && /^\s*\d+\s*$/.test(tenant)) return Number(tenant);
  return null;
}

export function isOfflineForReads(): boolean {
  return !navigator.onLine || useConnectionStore().isUnreachable;
}

function positive(v: unknown, fallback: number): number {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) && n !== 0 && v !== '' && v !== null && v !== undefined ? n : fallback;
}

/** The pagination envelope around one page of store rows. */
export function envelope<T>(data: T[], total: number, page: number, perPage: number): Page<T> {
  const from = total === 0 ? 0 : (page - 1) * perPage + 1;
  return {
    data,
    total,
    per_page: perPage,
    current_page: page,
    last_page: Math.max(1, Math.ceil(total / perPage)),
    from,
    to: from === 0 ? 0 : from + data.length - 1,
  };
}

export async function offlineList<T = unknown>(
  resource: string,
  params: ListParams,
): Promise<Page<T> | null> {
  const entry = ResourceRegistry.get(resource);
  const tenant = storeTenant();
  if (!entry || tenant === null) return null;
  const page = positive(params.page, 1);
  const perPage = positive(params.per_page, OFFLINE_PAGE_SIZE);
  const answer = await DesktopStore.query<T>(tenant, resource, {
    page,
    perPage,
    ...entry.toQuery(params),
  });
  return envelope(answer.data, answer.total, page, perPage);
}

export async function offlineGet<T = unknown>(resource: string, id: number | string): Promise<T | null> {
  const numeric = numberOf(id);
  const tenant = storeTenant();
  if (!ResourceRegistry.has(resource) || tenant === null || numeric === null) return null;
  return DesktopStore.get<T>(tenant, resource, numeric);
}

export function toRows(resource: string, records: unknown[]): UpsertRow[] {
  const entry = ResourceRegistry.get(resource);
  if (!entry || !records?.length) return [];
  const { docDate, partyId, warehouseId, status, amount } = entry.columns;
  const rows: UpsertRow[] = [];
  for (const item of records) {
    if (typeof item !== 'object' || item === null) continue;
    const r = item as ServerRecord;
    // A text id, even a numeric one, is not a server record id.
    if (typeof r.id !== 'number' || !Number.isInteger(r.id)) continue;
    rows.push({
      id: r.id,
      updatedAt: textOf(r.updated_at) ?? '',
      docDate: docDate ? docDate(r) : null,
      partyId: partyId ? partyId(r) : null,
      warehouseId: warehouseId ? warehouseId(r) : null,
      status: status ? status(r) : null,
      amount: amount ? amount(r) : null,
      deletedAt: (r.deleted_at as string | null | undefined) ?? null,
      record: r,
    });
  }
  return rows;
}

/** Write-through; a store that cannot take it is not the screen's concern. */
export async function cacheRecords(resource: string, records: unknown[]): Promise<void> {
  const tenant = storeTenant();
  if (tenant === null) return;
  const rows = toRows(resource, records);
  if (!rows.length) return;
  try {
    await DesktopStore.bulkUpsert(tenant, resource, rows);
  } catch {
    // ignored: the next sync writes the same records
  }
}
