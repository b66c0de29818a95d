// Answers of registered resources from the on-device store, in the server's shapes, and the
// write-through of what the server sent.
import { useConnectionStore } from '@/core/api/connection';
import type { Page } from '@/core/api/resource';
import { activeStoreTenant } from './activeStore';
import { DesktopStore, type UpsertRow } from './desktopStore';
import { numberOf, ResourceRegistry, textOf, type ListParams, type ServerRecord } from './registry';

export const OFFLINE_PAGE_SIZE = 50;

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
  const tenant = activeStoreTenant();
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
  const tenant = activeStoreTenant();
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

// The server's timestamps in one comparable form ("2025-06-01 10:00:00.000000").
function stamp(record: ServerRecord): string | null {
  const text = textOf(record.updated_at);
  return text === null ? null : text.replace('T', ' ').replace(/Z$/, '');
}

function hasLineItems(record: ServerRecord): boolean {
  return Array.isArray(record.items) || Array.isArray(record.line_items);
}

/**
 * The rows of a server answer that may replace what the store holds. A list answer carries each
 * record without its line items and may be older than a copy the sync has already written, so a
 * row is kept only when it is not older than the stored record and does not drop the stored
 * record's line items. Records not stored yet are always kept.
 */
export function rowsToWrite(rows: UpsertRow[], stored: ReadonlyMap<number, ServerRecord>): UpsertRow[] {
  return rows.filter((row) => {
    const held = stored.get(row.id);
    if (!held) return true;
    const incoming = row.record as ServerRecord;
    const heldAt = stamp(held);
    if (heldAt !== null) {
      const at = stamp(incoming);
      if (at === null || at < heldAt) return false;
    }
    return hasLineItems(incoming) || !hasLineItems(held);
  });
}

/** Write-through; a store that cannot take it is not the screen's concern. */
export async function cacheRecords(resource: string, records: unknown[]): Promise<void> {
  const tenant = activeStoreTenant();
  if (tenant === null) return;
  const rows = toRows(resource, records);
  if (!rows.length) return;
  try {
    const ids = rows.map((r) => r.id);
    const held = await DesktopStore.query<ServerRecord>(tenant, resource, {
      ids,
      includeDeleted: true,
      page: 1,
      perPage: ids.length,
    });
    const stored = new Map<number, ServerRecord>();
    for (const record of held.data) if (typeof record?.id === 'number') stored.set(record.id, record);
    const writable = rowsToWrite(rows, stored);
    if (writable.length && activeStoreTenant() === tenant) {
      await DesktopStore.bulkUpsert(tenant, resource, writable);
    }
  } catch {
    // ignored: the next sync writes the same records
  }
}
