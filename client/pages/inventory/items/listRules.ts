// The items list's filters and the query they send, the low-stock tint, the warehouses cell and
// the optimistic POS switch and star.
import type { AnyData } from '@/core/api/client';

export interface ItemFilters {
  sku: string;
  item_category_ids: number[];
  warehouse_ids: number[];
  pos: 'all' | 'on' | 'off' | 'favourites';
  status: 'active' | 'inactive' | 'all';
}

export const emptyItemFilters = (): ItemFilters => ({
  sku: '',
  item_category_ids: [],
  warehouse_ids: [],
  pos: 'all',
  status: 'active',
});

export const itemFiltersChanged = (f: ItemFilters) =>
  JSON.stringify(f) !== JSON.stringify(emptyItemFilters());

export function itemListQuery(f: ItemFilters): Record<string, string | number> {
  const q: Record<string, string | number> = {};
  if (f.sku.trim()) q.sku = f.sku.trim();
  if (f.item_category_ids.length) q.item_category_ids = f.item_category_ids.join(',');
  if (f.warehouse_ids.length) q.warehouse_ids = f.warehouse_ids.join(',');
  if (f.pos === 'on') q.is_available_on_pos = 1;
  if (f.pos === 'off') q.is_available_on_pos = 0;
  if (f.pos === 'favourites') q.is_pos_favourite = 1;
  if (f.status !== 'all') q.is_active = f.status === 'active' ? 1 : 0;
  return q;
}

type Row = Record<string, AnyData>;
const rows = (v: unknown): Row[] => (Array.isArray(v) ? (v as Row[]) : []);

/** Low: a warehouse row with a threshold above 0 and its stock at or below it. */
export const isLowStock = (item: Row) =>
  rows(item.warehouse_items).some((w) => {
    const threshold = Number(w.threshold_qty ?? 0);
    return threshold > 0 && Number(w.current_stock ?? 0) <= threshold;
  });

/** "Shop" or "Shop +2", with every name for the pop-over. */
export function warehousesCell(item: Row): { first: string; more: number; all: string[] } {
  const names = rows(item.warehouse_items)
    .map((w) => String((w.warehouse as Row | null)?.name ?? ''))
    .filter(Boolean);
  return { first: names[0] ?? '—', more: Math.max(0, names.length - 1), all: names };
}

export type PosChange = { kind: 'pos'; on: boolean } | { kind: 'favourite'; on: boolean };

/** The partial PUT of a POS switch or star, and the row fields it changes at once. */
export function posChangeBody(change: PosChange): Record<string, boolean> {
  if (change.kind === 'favourite') return { is_pos_favourite: change.on };
  return change.on ? { is_available_on_pos: true } : { is_available_on_pos: false, is_pos_favourite: false };
}

export function posChangeTexts(change: PosChange, name: string): { ok: [string, string?]; failed: string } {
  if (change.kind === 'favourite')
    return {
      ok: [change.on ? 'Marked favourite' : 'Favourite removed'],
      failed: 'Failed to update favourite',
    };
  return {
    ok: ['POS updated', `"${name}" ${change.on ? 'is now available on POS' : 'removed from POS'}`],
    failed: 'Failed to update POS availability',
  };
}
