// The lines of a sales document as the entry row and the grid build them: the item picker's
// options, a line started from a chosen item, adding it to the grid, re-pricing, unit and tax
// changes, and what the grid's read-only cells show. Figures come from documentFigures.
import type { CreatableOption } from '@/shared/creatable';
import {
  changeUnit,
  lineTaxFigures,
  priceLine,
  type CatalogueEntry,
  type PricedLine,
  type TaxOption,
} from '@/shared/documentFigures';
import { round2 } from '@/shared/money';

export interface DocumentLine {
  key: string; // client-only, keeps grid rows stable
  item_id: number | null;
  unit_id: number | null;
  quantity: number;
  unit_price: number;
  conversion_rate: number;
  tax_id: number | null;
  tax_rate: number;
  tax_amount: number;
  is_tax_inclusive: boolean;
  mrp: number | null;
  /** A line taken from another document (a returned invoice's): only its quantity may change. */
  locked?: boolean;
  /** The most the quantity may be, when the line has a limit. */
  max_quantity?: number | null;
  /** The name as the other document holds it, for an item not in the catalogue. */
  item_name?: string | null;
}

/** What the entry row holds before "Add". */
export interface EntryDraft {
  item_id: number | null;
  quantity: number | string;
  unit_id: number | null;
  unit_price: number | string;
  conversion_rate: number;
  tax_id: number | null;
}

export const ENTRY_PLACEHOLDER = 'Select customer (or walk-in) & warehouse first';

export interface ItemPickOption extends CreatableOption {
  value: number;
  entry: CatalogueEntry;
}

/** The items the pickers list: active ones, and once a warehouse's stock is known, only those it holds. */
export function itemPickOptions(
  catalogue: CatalogueEntry[],
  available: Set<number> | null,
): ItemPickOption[] {
  return catalogue
    .filter((c) => c.is_active && (!available || available.has(c.id)))
    .map((c) => ({
      value: c.id,
      label: c.name,
      searchText: c.searchText,
      barcode: c.barcode || null,
      sku: c.sku || null,
      entry: c,
    }));
}

export function emptyDraft(): EntryDraft {
  return { item_id: null, quantity: 1, unit_id: null, unit_price: 0, conversion_rate: 1, tax_id: null };
}

/** How an editor prices a newly chosen item, when not by the invoice's rule. */
export type LinePricing = (item: CatalogueEntry, priceCategoryId: number | null) => PricedLine;

/**
 * The entry row after an item is chosen: quantity 1, the item's first unit and tax at its price.
 * `categoryTax` false keeps the item's tax under a category price (sales orders); `pricing`, when
 * given, prices the item instead (sales returns).
 */
export function draftFor(
  item: CatalogueEntry,
  priceCategoryId: number | null,
  categoryTax = true,
  pricing?: LinePricing,
): EntryDraft {
  const p = pricing ? pricing(item, priceCategoryId) : priceLine(item, priceCategoryId, { categoryTax });
  return { ...p, quantity: 1 };
}

/** The entry row after its unit changes: the rate follows at the same price per base unit. */
export function draftUnit(draft: EntryDraft, item: CatalogueEntry, unitId: number): EntryDraft {
  const unit = item.units.find((u) => u.id === unitId);
  if (!unit) return draft;
  const c = changeUnit(
    { unit_price: Number(draft.unit_price) || 0, conversion_rate: draft.conversion_rate },
    unit,
  );
  return { ...draft, ...c };
}

/** A line's tax rate and amount for its item; a tax not among the item's offered taxes counts as none. */
export function withTax<L extends DocumentLine>(line: L, item: CatalogueEntry | undefined): L {
  const tax = item?.taxes.find((t) => t.id === line.tax_id);
  const f = lineTaxFigures(line, tax ? tax.rate : null, item?.is_tax_inclusive);
  return { ...line, ...f, is_tax_inclusive: !!item?.is_tax_inclusive };
}

/** The grid line an entry makes, or null while no item is chosen. */
export function lineFromDraft(
  draft: EntryDraft,
  item: CatalogueEntry | undefined,
  key: string,
): DocumentLine | null {
  if (draft.item_id === null || !item || item.id !== draft.item_id) return null;
  return withTax(
    {
      key,
      item_id: item.id,
      unit_id: draft.unit_id,
      quantity: Number(draft.quantity) || 0,
      unit_price: round2(Number(draft.unit_price) || 0),
      conversion_rate: draft.conversion_rate || 1,
      tax_id: draft.tax_id,
      tax_rate: 0,
      tax_amount: 0,
      is_tax_inclusive: false,
      mrp: item.mrp,
    },
    item,
  );
}

/**
 * A line re-priced for its item and the customer's price category (its price and tax), keeping
 * its quantity and unit: 3 pieces stay 3 pieces at the new price per piece.
 */
export function repriced<L extends DocumentLine>(
  line: L,
  item: CatalogueEntry | undefined,
  priceCategoryId: number | null,
): L {
  if (!item) return line;
  const unit = item.units.find((u) => u.id === line.unit_id);
  const p = priceLine(unit ? { ...item, units: [unit] } : item, priceCategoryId);
  return withTax({ ...line, ...p, mrp: item.mrp }, item);
}

export function lineWithUnit<L extends DocumentLine>(
  line: L,
  item: CatalogueEntry | undefined,
  unitId: number,
): L {
  const unit = item?.units.find((u) => u.id === unitId);
  if (!unit) return line;
  return withTax({ ...line, ...changeUnit(line, unit) }, item);
}

export function lineWithTax<L extends DocumentLine>(
  line: L,
  item: CatalogueEntry | undefined,
  taxId: number | null,
): L {
  return withTax({ ...line, tax_id: taxId }, item);
}

export function lineWithQuantity<L extends DocumentLine>(
  line: L,
  item: CatalogueEntry | undefined,
  qty: unknown,
): L {
  return withTax({ ...line, quantity: Number(qty) || 0 }, item);
}

export function lineWithRate<L extends DocumentLine>(
  line: L,
  item: CatalogueEntry | undefined,
  rate: unknown,
): L {
  return withTax({ ...line, unit_price: Number(rate) || 0 }, item);
}

/** What a scanned code that matched no listed item ends in: the item to add, or the warning. */
export function unknownCodeOutcome(
  code: string,
  foundId: number | null,
  listed: Set<number>,
): { add: number } | { summary: string; detail: string } {
  if (foundId !== null && listed.has(foundId)) return { add: foundId };
  if (foundId !== null)
    return { summary: 'Not available', detail: `"${code}" isn't in this warehouse's item list` };
  return { summary: 'Not found', detail: `No item matches "${code}"` };
}

// ---- grid cells ----

/** Empty rows after the lines, so the grid never looks bare. */
export function fillerRows(lineCount: number): number {
  return Math.max(8 - lineCount, 3);
}

const money2 = (n: number): string => round2(n).toFixed(2);

export function mrpCell(line: Pick<DocumentLine, 'mrp' | 'conversion_rate'>): string {
  return line.mrp == null ? '—' : money2(Number(line.mrp) * (Number(line.conversion_rate) || 1));
}

/** The rate's discount on the MRP, one decimal, only when the rate is below it. */
export function discOnMrpCell(line: Pick<DocumentLine, 'mrp' | 'conversion_rate' | 'unit_price'>): string {
  if (line.mrp == null) return '—';
  const mrp = round2(Number(line.mrp) * (Number(line.conversion_rate) || 1));
  const rate = Number(line.unit_price) || 0;
  if (!(mrp > 0) || !(rate < mrp)) return '—';
  return `${(((mrp - rate) / mrp) * 100).toFixed(1)}%`;
}

export function grossValue(line: Pick<DocumentLine, 'quantity' | 'unit_price'>): number {
  return round2((Number(line.quantity) || 0) * (Number(line.unit_price) || 0));
}

export function taxCell(line: Pick<DocumentLine, 'tax_id' | 'tax_rate' | 'is_tax_inclusive'>): string {
  if (line.tax_id == null) return '—';
  return `${line.tax_rate}% ${line.is_tax_inclusive ? 'Incl.' : 'Excl.'}`;
}

/**
 * The grid's records (stock notes by item) with every record equal field by field to the one
 * before kept as that same object, so only the rows whose record changed render again.
 */
export function keepUnchanged<K, V extends object>(prev: Map<K, V> | undefined, next: Map<K, V>): Map<K, V> {
  if (!prev) return next;
  const out = new Map<K, V>();
  for (const [k, v] of next) {
    const old = prev.get(k);
    out.set(k, old && sameFields(old, v) ? old : v);
  }
  return out;
}

function sameFields(a: object, b: object): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.is(a[k as keyof typeof a], b[k as keyof typeof b]));
}

/** The taxes a line's picker offers: its item's, in offered order. */
export function lineTaxes(item: CatalogueEntry | undefined): TaxOption[] {
  return item?.taxes ?? [];
}
