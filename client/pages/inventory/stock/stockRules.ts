// The Stock Management screen's rules: the merged transactions list with its device-side filters,
// and the checks of the adjustment and transfer drawers in base units.
import { formatStockQty, qtyText, type StockUnit } from '@/shared/stockQty';

export interface AdjustmentRecord {
  id: number;
  quantity: number | string;
  is_voided?: boolean | null;
  item?: { name?: string | null; sku?: string | null } | null;
  warehouse?: { name?: string | null } | null;
  warehouse_id?: number | null;
  unit?: { symbol?: string | null; name?: string | null } | null;
  remarks?: string | null;
  transaction_date?: string | null;
}
export interface TransferRecord {
  id?: number;
  date?: string | null;
  item_id?: number;
  item_name?: string | null;
  sku?: string | null;
  from_warehouse?: { id?: number | null; name?: string | null } | null;
  to_warehouse?: { id?: number | null; name?: string | null } | null;
  quantity?: number | string | null;
  unit_name?: string | null;
}

export type Direction = 'IN' | 'OUT' | 'TRANSFER';
export interface StockRow {
  key: string;
  kind: 'adjustment' | 'transfer';
  adjustmentId: number | null;
  direction: Direction;
  itemName: string;
  sku: string;
  warehouses: string;
  warehouseIds: number[];
  quantity: number;
  unit: string;
  reason: string;
  date: string;
  voided: boolean;
}

export function stockRows(
  adjustments: readonly AdjustmentRecord[],
  transfers: readonly TransferRecord[],
): StockRow[] {
  const rows: StockRow[] = [
    ...adjustments.map((a): StockRow => {
      const qty = Number(a.quantity ?? 0);
      return {
        key: `a${a.id}`,
        kind: 'adjustment',
        adjustmentId: a.id,
        direction: qty >= 0 ? 'IN' : 'OUT',
        itemName: String(a.item?.name ?? ''),
        sku: String(a.item?.sku ?? ''),
        warehouses: String(a.warehouse?.name ?? ''),
        warehouseIds: a.warehouse_id ? [Number(a.warehouse_id)] : [],
        quantity: Math.abs(qty),
        unit: String(a.unit?.symbol || a.unit?.name || ''),
        reason: String(a.remarks ?? ''),
        date: String(a.transaction_date ?? ''),
        voided: a.is_voided === true,
      };
    }),
    ...transfers.map((t, i): StockRow => ({
      key: `t${t.id ?? ''}-${i}`,
      kind: 'transfer',
      adjustmentId: null,
      direction: 'TRANSFER',
      itemName: String(t.item_name ?? ''),
      sku: String(t.sku ?? ''),
      warehouses: `${t.from_warehouse?.name ?? ''} → ${t.to_warehouse?.name ?? ''}`,
      warehouseIds: [t.from_warehouse?.id, t.to_warehouse?.id].filter((w): w is number => !!w).map(Number),
      quantity: Number(t.quantity ?? 0),
      unit: String(t.unit_name ?? ''),
      reason: '',
      date: String(t.date ?? ''),
      voided: false,
    })),
  ];
  // Newest first; the sort is stable, so a day's rows keep the server's order.
  return rows.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

/** The warehouse filter again on the device, then the item name or SKU search. */
export function visibleRows(
  rows: readonly StockRow[],
  warehouseId: number | null,
  search: string,
): StockRow[] {
  const term = search.trim().toLowerCase();
  return rows.filter(
    (r) =>
      (warehouseId === null || r.warehouseIds.includes(warehouseId)) &&
      (!term || r.itemName.toLowerCase().includes(term) || r.sku.toLowerCase().includes(term)),
  );
}

/** Base units in one of an item's units (the rate; 1 when missing or not above 0). */
export function rateIn(units: readonly StockUnit[] | null | undefined, unitId: number | null): number {
  const unit = (units ?? []).find((u) => (u.unit_id ?? u.unit?.id ?? u.id) === unitId);
  const r = Number(unit?.conversion_rate);
  return Number.isFinite(r) && r > 0 ? r : 1;
}

export const ADJUSTMENT_REASONS = [
  { value: 'DAMAGED', label: 'Damaged' },
  { value: 'CORRECTION', label: 'Manual Count Correction' },
  { value: 'RETURNS', label: 'Returns' },
  { value: 'PRODUCTION', label: 'Production' },
  { value: 'CONSUMPTION', label: 'Consumption' },
  { value: 'OTHER', label: 'Other' },
] as const;

export interface AdjustmentForm {
  warehouse_id: number | null;
  item_id: number | null;
  adjustment_type: 'increase' | 'decrease';
  unit_id: number | null;
  quantity: number | null;
  reason: string;
}

/** Every problem at once; a stock-out never takes more base units than the known stock. */
export function adjustmentProblems(
  form: AdjustmentForm,
  stock: { current: number; units: readonly StockUnit[]; text: string } | null,
): Record<string, string> {
  const out: Record<string, string> = {};
  if (form.warehouse_id === null) out.warehouse_id = 'Warehouse is required';
  if (form.item_id === null) out.item_id = 'Item is required';
  if (!(Number(form.quantity) > 0)) out.quantity = 'Quantity must be greater than 0';
  if (!form.reason) out.reason = 'Reason is required';
  if (!out.quantity && form.adjustment_type === 'decrease' && stock) {
    const base = Number(form.quantity) * rateIn(stock.units, form.unit_id);
    if (base > stock.current) out.quantity = `Cannot adjust out more than current stock (${stock.text})`;
  }
  return out;
}

export interface TransferLine {
  item_id: number;
  item_name: string;
  unit_id: number | null;
  unit_name: string;
  quantity: number;
  /** Base units per one of the line's unit. */
  rate: number;
  /** The item's stock in the source warehouse when the line was added. */
  available: number;
}

const baseOf = (l: Pick<TransferLine, 'quantity' | 'rate'>) => l.quantity * (l.rate > 0 ? l.rate : 1);

/** "Add": item, unit and quantity, then the item's lines together within its stock. */
export function lineProblem(
  entry: {
    item_id: number | null;
    unit_id: number | null;
    quantity: number | null;
    rate: number;
    available: number;
  },
  lines: readonly TransferLine[],
): string | null {
  if (entry.item_id === null) return 'Item is required';
  if (entry.unit_id === null) return 'Unit is required';
  if (!(Number(entry.quantity) > 0)) return 'Quantity must be greater than 0';
  const already = lines.filter((l) => l.item_id === entry.item_id).reduce((sum, l) => sum + baseOf(l), 0);
  if (already + baseOf({ quantity: Number(entry.quantity), rate: entry.rate }) > entry.available)
    return 'Total quantity exceeds available stock';
  return null;
}

/** Submit: the header, then each item's lines (checked once, at its first line) within its stock. */
export function transferProblems(form: {
  from_warehouse_id: number | null;
  to_warehouse_id: number | null;
  date: string;
  lines: readonly TransferLine[];
}): Record<string, string> {
  const out: Record<string, string> = {};
  if (form.from_warehouse_id === null) out.from_warehouse_id = 'Source warehouse is required';
  if (form.to_warehouse_id === null) out.to_warehouse_id = 'Destination warehouse is required';
  if (!form.date) out.date = 'Transfer date is required';
  if (form.lines.length === 0) out.items = 'At least one item is required';
  if (form.from_warehouse_id !== null && form.from_warehouse_id === form.to_warehouse_id)
    out.to_warehouse_id = 'Source and destination warehouses must be different';
  const seen = new Set<number>();
  form.lines.forEach((line, i) => {
    if (!(line.quantity > 0)) out[`items.${i}.quantity`] = 'Quantity must be greater than 0';
    if (seen.has(line.item_id)) return;
    seen.add(line.item_id);
    const total = form.lines.filter((l) => l.item_id === line.item_id).reduce((sum, l) => sum + baseOf(l), 0);
    if (total > line.available) out[`items.${i}.quantity`] = 'Total quantity exceeds available stock';
  });
  return out;
}

/** "Transfer 1 item" / "Transfer 3 items". */
export const transferButtonText = (n: number) => `Transfer ${n} item${n === 1 ? '' : 's'}`;

/** "Available: …": the multi-unit text, or without units the stock and the base unit's symbol. */
export function availableText(
  current: number,
  item: {
    units?: readonly StockUnit[] | null;
    base_unit?: { symbol?: string | null } | null;
    display_unit_1_id?: number | null;
    display_unit_2_id?: number | null;
  },
): string {
  if (item.units?.length)
    return formatStockQty(current, item.units, item.display_unit_1_id, item.display_unit_2_id);
  return `${qtyText(current)} ${item.base_unit?.symbol ?? ''}`.trim();
}

/** The unit choices of an item in a drawer: base first as the server lists them. */
export function unitChoicesOf(
  units: readonly StockUnit[] | null | undefined,
): { id: number; name: string; rate: number; base: boolean }[] {
  return (units ?? []).map((u) => ({
    id: Number(u.unit_id ?? u.unit?.id ?? u.id),
    name: String(u.unit?.name ?? u.name ?? ''),
    rate: Number(u.conversion_rate) > 0 ? Number(u.conversion_rate) : 1,
    base: u.is_base === true,
  }));
}

export interface BatchRow {
  id: number;
  item_name?: string | null;
  warehouse?: { name?: string | null } | null;
  batch_number?: string | null;
  expiry_date?: string | null;
  days_left?: number;
  days_ago?: number;
  quantity?: number | string | null;
}

export type WriteOffScope = 'one' | 'selected' | 'all';

/** The confirmation asked before writing batches off. */
export function writeOffQuestion(
  scope: WriteOffScope,
  rows: readonly BatchRow[],
): { header: string; message: string } {
  const n = rows.length;
  if (scope === 'one')
    return {
      header: 'Write off batch?',
      message: `This will create a stock OUT adjustment for ${Number(rows[0]?.quantity ?? 0)} units of "${rows[0]?.item_name ?? ''}" and zero out the batch.`,
    };
  if (scope === 'selected')
    return {
      header: `Write off ${n} selected batches?`,
      message: `This will create stock OUT adjustments for the ${n} selected batches and zero out their quantities.`,
    };
  return {
    header: 'Write off all expired batches?',
    message: `This will create stock OUT adjustments for all ${n} expired batches and zero out their quantities.`,
  };
}

export interface WriteOffOutcome {
  severity: 'success' | 'warn' | 'error';
  summary: string;
  detail?: string;
  reload: boolean;
}

/** What the screen says once every write-off has answered. */
export function writeOffOutcome(rows: readonly BatchRow[], failures: number): WriteOffOutcome {
  if (rows.length === 1 && failures === 1)
    return { severity: 'error', summary: 'Write off failed', reload: false };
  if (failures > 0)
    return {
      severity: 'warn',
      summary: 'Partial',
      detail: `${failures} batch(es) could not be written off`,
      reload: true,
    };
  if (rows.length === 1)
    return {
      severity: 'success',
      summary: 'Written off',
      detail: `${rows[0].item_name ?? ''} batch written off`,
      reload: true,
    };
  return {
    severity: 'success',
    summary: 'Done',
    detail: `${rows.length} batch(es) written off`,
    reload: true,
  };
}
