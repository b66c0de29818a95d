// Stock quantities (kept in base units) as the multi-unit text the stock screens and document
// editors show, e.g. "2 box 3 strip 5 tablet".

/** One of an item's units, flat or as the server nests it under `unit`. */
export interface StockUnit {
  unit_id?: number | string | null;
  id?: number | string | null;
  conversion_rate?: number | string | null;
  is_base?: boolean | null;
  name?: string | null;
  symbol?: string | null;
  unit?: { id?: number | string | null; name?: string | null; symbol?: string | null } | null;
}

type Id = number | string | null | undefined;

/** At most three decimals, no trailing zeros. */
export function qtyText(n: number): string {
  const rounded = Math.round(n * 1000) / 1000;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

const rateOf = (u: StockUnit) => {
  const r = Number(u.conversion_rate);
  return Number.isFinite(r) && r > 0 ? r : 1;
};
const idOf = (u: StockUnit): Id => u.unit_id ?? u.unit?.id ?? u.id;
const sameId = (a: Id, b: Id) => a != null && b != null && String(a) === String(b);
const text = (v: string | null | undefined) => (v ?? '').trim();
// Rests of a division of floating quantities, without the 0.30000000000000004 kind of tails.
const clean = (n: number) => Math.round(n * 1e9) / 1e9;

export function formatStockQty(
  quantity: number,
  units: readonly StockUnit[] | null | undefined,
  preferredUnitId?: Id,
  secondUnitId?: Id,
): string {
  const qty = Number(quantity) || 0;
  if (!units || units.length === 0) return qtyText(qty);

  const sorted = [...units].sort((a, b) => rateOf(a) - rateOf(b));
  const base = sorted.find((u) => u.is_base) ?? sorted[0];
  const baseLabel = text(base.unit?.symbol ?? base.symbol) || text(base.unit?.name ?? base.name) || 'Unit';
  const labelOf = (u: StockUnit) =>
    text(u.unit?.symbol ?? u.symbol) || text(u.unit?.name ?? u.name) || baseLabel;

  const q = Math.abs(qty);
  let primary = sorted.find((u) => sameId(idOf(u), preferredUnitId)) ?? sorted[sorted.length - 1];
  if (Math.floor(q / rateOf(primary)) === 0 && rateOf(primary) > 1) {
    const smaller = sorted.filter((u) => rateOf(u) < rateOf(primary) && Math.floor(q / rateOf(u)) > 0);
    if (smaller.length) primary = smaller[smaller.length - 1];
  }

  const givenSecond = sorted.find((u) => sameId(idOf(u), secondUnitId));
  const secondCandidate = givenSecond ?? (sorted.length > 1 ? sorted[sorted.length - 2] : undefined);
  const second =
    secondCandidate && rateOf(secondCandidate) < rateOf(primary) && rateOf(secondCandidate) > 1
      ? secondCandidate
      : undefined;

  const primaryRate = rateOf(primary);
  const whole = Math.floor(clean(q / primaryRate));
  const rest = clean(q - whole * primaryRate);
  let secondCount = 0;
  let remainder = rest;
  if (second) {
    secondCount = Math.floor(clean(rest / rateOf(second)));
    remainder = clean(rest - secondCount * rateOf(second));
  }

  const parts: string[] = [];
  if (whole > 0 || remainder <= 0) parts.push(`${whole} ${labelOf(primary)}`);
  if (second && secondCount > 0) parts.push(`${secondCount} ${labelOf(second)}`);
  if (remainder > 0 && (!second || labelOf(second) !== baseLabel))
    parts.push(`${qtyText(remainder)} ${baseLabel}`);
  if (parts.length === 0) return `0 ${labelOf(primary)}`;
  return `${qty < 0 ? '-' : ''}${parts.join(' ')}`;
}

const nameOf = (u: StockUnit) => text(u.unit?.name ?? u.name) || text(u.unit?.symbol ?? u.symbol) || 'Unit';
const rateFormat = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 2 });

export type UnitTag = 'Display' | 'Sales' | 'Purchase';

export interface StockBreakdownRow {
  key: string;
  name: string;
  qty: string;
  conversion: string;
  tags: UnitTag[];
  isBase: boolean;
}

export interface StockBreakdownIds {
  displayUnit1Id?: Id;
  displayUnit2Id?: Id;
  defaultSalesUnitId?: Id;
  defaultPurchaseUnitId?: Id;
}

/** The "Stock Details" dialog's figures: the " + " text and one table row per unit, largest first. */
export function stockBreakdown(
  stock: number,
  units: readonly StockUnit[] | null | undefined,
  ids: StockBreakdownIds = {},
): { text: string; rows: StockBreakdownRow[] } {
  const qty = Number(stock) || 0;
  const sorted = [...(units ?? [])].sort((a, b) => rateOf(b) - rateOf(a));
  const base = sorted.find((u) => u.is_base) ?? sorted[sorted.length - 1];
  const baseName = base ? nameOf(base) : 'Unit';

  const parts: string[] = [];
  let rest = Math.abs(qty);
  for (const u of sorted) {
    if (u === base) continue;
    const n = Math.floor(clean(rest / rateOf(u)));
    if (n > 0) parts.push(`${n} ${nameOf(u)}`);
    rest = clean(rest - n * rateOf(u));
  }
  if (rest > 0.0005 || parts.length === 0) parts.push(`${qtyText(rest)} ${baseName}`);
  // U+2212, the typographic minus: this text is read, not parsed.
  const text = `${qty < 0 ? '\u2212' : ''}${parts.join(' + ')}`;

  const rows = sorted.map((u, i): StockBreakdownRow => {
    const id = idOf(u);
    const tags: UnitTag[] = [];
    if (sameId(id, ids.displayUnit1Id) || sameId(id, ids.displayUnit2Id)) tags.push('Display');
    if (sameId(id, ids.defaultSalesUnitId)) tags.push('Sales');
    if (sameId(id, ids.defaultPurchaseUnitId)) tags.push('Purchase');
    return {
      key: String(id ?? `row-${i}`),
      name: nameOf(u),
      qty: qtyText(Math.abs(qty) / rateOf(u)),
      conversion: u === base ? '—' : `1 = ${rateFormat.format(rateOf(u))} ${baseName}`,
      tags,
      isBase: u === base,
    };
  });
  return { text, rows };
}

/** What a document editor knows about one line's stock (see `ItemStockIndicator`). */
export interface StockInfo {
  currentStock: number;
  requestedQty: number;
  postSaleStock: number;
  thresholdQty: number | null;
  isInsufficient: boolean;
  isBelowThreshold: boolean;
}

export interface StockIndicatorView {
  tone: 'danger' | 'warning';
  label: string;
  tooltip: string[];
}

/** The note under a document line; null when the line has enough stock above its reorder level. */
export function stockIndicator(info: StockInfo | null | undefined): StockIndicatorView | null {
  if (!info) return null;
  const n = (x: number | null) => qtyText(Number(x) || 0);
  if (info.isInsufficient) {
    return {
      tone: 'danger',
      label: `Only ${n(info.currentStock)} avl`,
      tooltip: [
        `Available stock: ${n(info.currentStock)}`,
        `Requested: ${n(info.requestedQty)}`,
        `Shortfall: ${n(info.requestedQty - info.currentStock)}`,
        'Selling beyond available stock — stock will go negative.',
      ],
    };
  }
  if (info.isBelowThreshold) {
    return {
      tone: 'warning',
      label: `${n(info.postSaleStock)} after sale`,
      tooltip: [
        `Available stock: ${n(info.currentStock)}`,
        `Requested: ${n(info.requestedQty)}`,
        `After this sale: ${n(info.postSaleStock)}`,
        `Reorder level: ${n(info.thresholdQty)}`,
        'Stock will fall below reorder level. Consider placing a purchase order.',
      ],
    };
  }
  return null;
}
