// The item form's vendor rows: each vendor once, one preferred (the first row added), and a
// vendor in every row before the list is saved.
import type { ItemVendorRow } from './itemsApi';

export const emptyVendorRow = (preferred: boolean): ItemVendorRow => ({
  vendor_id: null,
  price: null,
  lead_time_days: null,
  min_order_qty: null,
  vendor_part_no: '',
  is_preferred: preferred,
});

/** A new row; the first one is the preferred vendor. */
export function addVendorRow(rows: ItemVendorRow[]): ItemVendorRow[] {
  return [...rows, emptyVendorRow(!rows.some((r) => r.is_preferred))];
}

export function preferRow(rows: ItemVendorRow[], index: number): ItemVendorRow[] {
  return rows.map((r, i) => ({ ...r, is_preferred: i === index }));
}

/** Drops a row; the preference passes to the first row left. */
export function removeVendorRow(rows: ItemVendorRow[], index: number): ItemVendorRow[] {
  const next = rows.filter((_, i) => i !== index);
  return next.length && !next.some((r) => r.is_preferred) ? preferRow(next, 0) : next;
}

/** Vendors a row may still pick: its own and those no other row names. */
export function vendorChoices<T extends { id: number }>(
  all: readonly T[],
  rows: ItemVendorRow[],
  index: number,
): T[] {
  const taken = new Set(rows.filter((_, i) => i !== index).map((r) => r.vendor_id));
  return all.filter((v) => !taken.has(v.id));
}

export const vendorsComplete = (rows: ItemVendorRow[]) => rows.every((r) => r.vendor_id !== null);
