// The item form's rules, kept apart from the drawer so they can be read and tested alone: units of
// measure and their roles, the MRP default tier, pruning and shaping the body, validation routed to
// the tab that holds the first error, and the tolerant loading of a saved item.
import type { FieldProblem } from './partyForm';

export type GstTreatment = 'taxable' | 'nil_rated' | 'exempt' | 'non_gst';
export type InventoryType = 'inventory' | 'non_inventory' | 'service';
export type ItemTab = 'details' | 'pricing' | 'additional';

export const GST_TREATMENTS: { value: GstTreatment; label: string }[] = [
  { value: 'taxable', label: 'Taxable' },
  { value: 'nil_rated', label: 'Nil-rated' },
  { value: 'exempt', label: 'Exempt' },
  { value: 'non_gst', label: 'Non-GST' },
];
export const INVENTORY_TYPES: { value: InventoryType; label: string }[] = [
  { value: 'inventory', label: 'Inventory' },
  { value: 'non_inventory', label: 'Non-Inventory' },
  { value: 'service', label: 'Service' },
];

export interface UnitRow {
  unit_id: number | null;
  conversion_rate: number | null;
  is_base: boolean;
}
export interface PriceRow {
  price_category_id: number | null;
  sale_price: number | null;
  tax_id: number | null;
}
export interface BatchRow {
  batch_number: string;
  manufacturing_date: string;
  expiry_date: string;
  quantity: number | null;
  purchase_price: number | null;
}
export interface WarehouseRow {
  warehouse_id: number | null;
  opening_qty: number | null;
  threshold_qty: number | null;
  is_active: boolean;
  is_published_to_estore: boolean;
  batches: BatchRow[];
}

export interface ItemForm {
  name: string;
  sku: string;
  barcode: string;
  HSN: string;
  gst_treatment: GstTreatment;
  cess_rate: number | null;
  description: string;
  notes: string;
  weight: number | null;
  length: number | null;
  width: number | null;
  height: number | null;
  purchase_price: number | null;
  mrp: number | null;
  tax_id: number | null;
  is_tax_inclusive: boolean;
  item_category_id: number | null;
  item_company_id: number | null;
  vendor_id: number | null;
  reorder_qty: number | null;
  image_path: string;
  is_published_to_estore: boolean;
  is_available_on_pos: boolean;
  is_pos_favourite: boolean;
  is_active: boolean;
  inventory_type: InventoryType;
  units: UnitRow[];
  /** Row positions chosen as the sales and purchase units (the base row when unset). */
  salesRow: number | null;
  purchaseRow: number | null;
  /** Row positions ticked "Display" (at most two). */
  displayRows: number[];
  prices: PriceRow[];
  warehouse_items: WarehouseRow[];
}

const TEXT_KEYS = ['name', 'sku', 'barcode', 'HSN', 'description', 'notes', 'image_path'] as const;
const NUMBER_KEYS = [
  'cess_rate',
  'weight',
  'length',
  'width',
  'height',
  'purchase_price',
  'mrp',
  'tax_id',
  'item_category_id',
  'item_company_id',
  'vendor_id',
  'reorder_qty',
] as const;

export const emptyUnitRow = (isBase = false): UnitRow => ({
  unit_id: null,
  conversion_rate: 1,
  is_base: isBase,
});

export const emptyBatch = (quantity: number | null = null): BatchRow => ({
  batch_number: '',
  manufacturing_date: '',
  expiry_date: '',
  quantity,
  purchase_price: null,
});

export function emptyItemForm(initialName = '', initialWarehouseId: number | null = null): ItemForm {
  return {
    name: initialName,
    sku: '',
    barcode: '',
    HSN: '',
    gst_treatment: 'taxable',
    cess_rate: null,
    description: '',
    notes: '',
    weight: null,
    length: null,
    width: null,
    height: null,
    purchase_price: null,
    mrp: null,
    tax_id: null,
    is_tax_inclusive: false,
    item_category_id: null,
    item_company_id: null,
    vendor_id: null,
    reorder_qty: null,
    image_path: '',
    is_published_to_estore: false,
    is_available_on_pos: true,
    is_pos_favourite: false,
    is_active: true,
    inventory_type: 'inventory',
    units: [emptyUnitRow(true)],
    salesRow: null,
    purchaseRow: null,
    displayRows: [],
    prices: [],
    warehouse_items:
      initialWarehouseId === null ? [] : [warehouseRow({ warehouse_id: initialWarehouseId, opening_qty: 0 })],
  };
}

/** "SKU-" and the time in milliseconds in base 36, upper case. */
export const generatedSku = (now = Date.now()) => `SKU-${now.toString(36).toUpperCase()}`;

// ---- Units ----

export const rateOf = (row: UnitRow) => {
  const r = Number(row.conversion_rate);
  return Number.isFinite(r) && r > 0 ? r : 0;
};
export const baseIndex = (form: Pick<ItemForm, 'units'>) =>
  Math.max(
    0,
    form.units.findIndex((u) => u.is_base),
  );

/** "Primary" on a row: the only base row, at rate 1. */
export function setPrimary(form: ItemForm, index: number): void {
  form.units.forEach((u, i) => (u.is_base = i === index));
  form.units[index].conversion_rate = 1;
}

/** Ticks or unticks "Display"; a third tick drops the ticked row with the smaller conversion. */
export function toggleDisplay(form: ItemForm, index: number): void {
  if (form.displayRows.includes(index)) {
    form.displayRows = form.displayRows.filter((i) => i !== index);
    return;
  }
  let kept = [...form.displayRows];
  if (kept.length >= 2) {
    const smaller = kept.reduce((a, b) => (rateOf(form.units[b]) < rateOf(form.units[a]) ? b : a));
    kept = kept.filter((i) => i !== smaller);
  }
  form.displayRows = [...kept, index];
}

/** Removes a row and re-points the choices that pointed at or past it. */
export function removeUnitRow(form: ItemForm, index: number): void {
  if (form.units.length <= 1) return;
  form.units.splice(index, 1);
  if (!form.units.some((u) => u.is_base)) setPrimary(form, 0);
  const shift = (i: number | null) => (i === null ? null : i > index ? i - 1 : i);
  const within = (i: number | null) => (i !== null && i < form.units.length ? i : null);
  form.salesRow = within(shift(form.salesRow === index ? null : form.salesRow));
  form.purchaseRow = within(shift(form.purchaseRow === index ? null : form.purchaseRow));
  form.displayRows = form.displayRows.filter((i) => i !== index).map((i) => (i > index ? i - 1 : i));
}

/** Units the row's picker offers: every unit not already used by another row. */
export function unitChoices<T extends { id: number }>(all: readonly T[], form: ItemForm, index: number): T[] {
  const used = new Set(form.units.filter((_, i) => i !== index).map((u) => u.unit_id));
  return all.filter((u) => !used.has(u.id));
}

/** A non-base row below 1 means the primary is not the smallest unit. */
export const hasFractionalUnit = (form: ItemForm) =>
  form.units.some((u) => !u.is_base && rateOf(u) > 0 && rateOf(u) < 1);

/** The unit roles the body carries, from the rows and their chosen positions. */
export function unitRoles(form: ItemForm) {
  const unitAt = (i: number | null) => (i === null ? null : (form.units[i]?.unit_id ?? null));
  const base = unitAt(baseIndex(form));
  const display = form.displayRows
    .filter((i) => form.units[i]?.unit_id)
    .sort((a, b) => rateOf(form.units[b]) - rateOf(form.units[a]));
  return {
    base_unit_id: base,
    default_sales_unit_id: unitAt(form.salesRow) ?? base,
    default_purchase_unit_id: unitAt(form.purchaseRow) ?? base,
    display_unit_1_id: unitAt(display[0] ?? null),
    display_unit_2_id: unitAt(display[1] ?? null),
  };
}

// ---- Pricing ----

export interface PriceCategoryOption {
  id: number;
  name: string;
  is_default?: boolean | null;
}

const defaultCategory = (categories: readonly PriceCategoryOption[]) => categories.find((c) => c.is_default);

/** An MRP entered while the default category has no price adds that tier at the MRP. */
export function applyMrp(form: ItemForm, categories: readonly PriceCategoryOption[]): void {
  const def = defaultCategory(categories);
  if (!def || form.mrp === null || form.mrp < 0) return;
  if (form.prices.some((p) => p.price_category_id === def.id)) return;
  form.prices.push({ price_category_id: def.id, sale_price: form.mrp, tax_id: null });
}

/** The "Recommended:" note, or null. */
export function missingDefaultPrice(
  form: ItemForm,
  categories: readonly PriceCategoryOption[],
  usePriceCategories: boolean,
): string | null {
  const def = defaultCategory(categories);
  if (!usePriceCategories || !form.is_available_on_pos || !def) return null;
  if (form.prices.some((p) => p.price_category_id === def.id)) return null;
  return ` No price set for "${def.name}" — POS will use MRP as fallback. `;
}

// ---- Stock ----

export function warehouseRow(entry: {
  warehouse_id: number;
  opening_qty: number;
  threshold_qty?: number | null;
  batch_number?: string;
  manufacturing_date?: string;
  expiry_date?: string;
}): WarehouseRow {
  return {
    warehouse_id: entry.warehouse_id,
    opening_qty: entry.opening_qty,
    threshold_qty: entry.threshold_qty ?? 0,
    is_active: true,
    is_published_to_estore: true,
    batches: [
      {
        batch_number: entry.batch_number ?? '',
        manufacturing_date: entry.manufacturing_date ?? '',
        expiry_date: entry.expiry_date ?? '',
        quantity: entry.opening_qty,
        purchase_price: null,
      },
    ],
  };
}

/** The entry row starts on the first warehouse not yet used. */
export function nextWarehouse(form: ItemForm, warehouses: readonly { id: number }[]): number | null {
  const used = new Set(form.warehouse_items.map((w) => w.warehouse_id));
  return warehouses.find((w) => !used.has(w.id))?.id ?? null;
}

// ---- Saving ----

const isSet = (v: unknown) => v !== null && v !== undefined && v !== '';

/** The request body: emptied rows pruned, unit roles resolved, empty lists left out. */
export function bodyOfItem(form: ItemForm): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  for (const k of TEXT_KEYS) body[k] = form[k];
  for (const k of NUMBER_KEYS) body[k] = form[k];
  for (const k of [
    'gst_treatment',
    'is_tax_inclusive',
    'is_published_to_estore',
    'is_available_on_pos',
    'is_pos_favourite',
    'is_active',
    'inventory_type',
  ] as const)
    body[k] = form[k];
  if (!form.is_available_on_pos) body.is_pos_favourite = false;

  const units = form.units
    .filter((u) => isSet(u.unit_id))
    .map((u, i) => ({
      unit_id: u.unit_id,
      conversion_rate: u.is_base ? 1 : u.conversion_rate,
      is_base: u.is_base,
      sort_order: i,
    }));
  if (units.length) {
    body.units = units;
    Object.assign(body, unitRoles(form));
  }
  const prices = form.prices.filter((p) => !(p.sale_price !== null && p.sale_price < 0));
  if (prices.length) body.prices = prices;
  const warehouses = form.warehouse_items.filter((w) => isSet(w.warehouse_id));
  if (warehouses.length && form.inventory_type === 'inventory') body.warehouse_items = warehouses;
  return body;
}

const PRICING_KEYS =
  /^(prices|mrp|purchase_price|tax_id|cess_rate|warehouse_items|inventory_type|reorder_qty)/;
const ADDITIONAL_KEYS = /^(weight|length|width|height|description|notes|image_path)/;

export function tabOfPath(path: string): ItemTab {
  if (PRICING_KEYS.test(path)) return 'pricing';
  if (ADDITIONAL_KEYS.test(path)) return 'additional';
  return 'details';
}

export const TAB_TEXTS: Record<ItemTab, { summary: string; text: string }> = {
  details: { summary: 'Item Details', text: 'Please fix the errors in the Details tab.' },
  pricing: { summary: 'Pricing & Stock', text: 'Please fix the errors in the Pricing & Stock tab.' },
  additional: { summary: 'Additional Details', text: 'Please fix the errors in the Additional tab.' },
};

/**
 * The body's problems: a new item meets every rule, a saved one only the rules of what it sends
 * (every field optional) but always the single-base rule.
 */
export function validateItem(body: Record<string, unknown>, options: { isNew: boolean }): FieldProblem[] {
  const out: FieldProblem[] = [];
  const add = (path: string, message: string) => out.push({ path, message });
  const text = (k: string) => String(body[k] ?? '');
  const negative = (v: unknown) => isSet(v) && Number(v) < 0;

  const name = text('name').trim();
  if (name === '' && (options.isNew || 'name' in body)) add('name', 'Name is required');
  if (name.length > 255) add('name', 'Name must not exceed 255 characters');
  if (text('sku').length > 50) add('sku', 'SKU must not exceed 50 characters');
  if (text('barcode').length > 50) add('barcode', 'Barcode must not exceed 50 characters');
  if (text('HSN').length > 255) add('HSN', 'HSN must not exceed 255 characters');

  const units = (body.units as UnitRow[] | undefined) ?? [];
  units.forEach((u, i) => {
    if (!u.is_base && !(Number(u.conversion_rate) >= 0.0001))
      add(`units.${i}.conversion_rate`, 'Conversion rate must be greater than 0');
  });
  if (units.length && units.filter((u) => u.is_base).length !== 1)
    add('units', 'Exactly one unit must be marked as base');

  if (negative(body.purchase_price)) add('purchase_price', 'Purchase price must be positive');
  if (negative(body.mrp)) add('mrp', 'MRP must be positive');
  if (negative(body.reorder_qty)) add('reorder_qty', 'Reorder quantity must be 0 or more');
  const cess = body.cess_rate;
  if (isSet(cess) && !(Number(cess) >= 0 && Number(cess) <= 999.99))
    add('cess_rate', 'Cess must be 0 to 999.99');
  ((body.prices as PriceRow[] | undefined) ?? []).forEach((p, i) => {
    if (!isSet(p.price_category_id)) add(`prices.${i}.price_category_id`, 'Price category is required');
    if (!isSet(p.sale_price)) add(`prices.${i}.sale_price`, 'Sale price is required');
  });
  const warehouses = (body.warehouse_items as WarehouseRow[] | undefined) ?? [];
  warehouses.forEach((w, i) => {
    if (negative(w.opening_qty)) add(`warehouse_items.${i}.opening_qty`, 'Opening quantity must be positive');
    if (negative(w.threshold_qty))
      add(`warehouse_items.${i}.threshold_qty`, 'Threshold quantity must be positive');
    w.batches.forEach((b, j) => {
      if (b.manufacturing_date && b.expiry_date && b.expiry_date < b.manufacturing_date)
        add(`warehouse_items.${i}.batches.${j}.expiry_date`, 'Expiry date must be after manufacturing date');
    });
  });
  if (options.isNew && body.inventory_type === 'inventory' && warehouses.length === 0)
    add('warehouse_items', 'At least one warehouse is required for inventory items');

  for (const k of ['weight', 'length', 'width', 'height'])
    if (negative(body[k])) add(k, `${k[0].toUpperCase()}${k.slice(1)} must be positive`);
  return out;
}

// ---- Loading ----

type Loaded = Record<string, unknown>;

/** Empty or unreadable numbers become null. */
export function numberOrNull(v: unknown): number | null {
  if (v === null || v === undefined || (typeof v === 'string' && v.trim() === '')) return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}
const zeroIfMissing = (v: unknown) => numberOrNull(v) ?? 0;
const textOrEmpty = (v: unknown) => (v === null || v === undefined ? '' : String(v));
const asList = (v: unknown): Loaded[] => (Array.isArray(v) ? (v as Loaded[]) : []);
const dateOnly = (v: unknown) => textOrEmpty(v).slice(0, 10);

/** The form of a saved item, tolerant of missing or loosely typed fields. */
export function formOfItem(item: Loaded): ItemForm {
  const form = emptyItemForm();
  for (const k of TEXT_KEYS) form[k] = textOrEmpty(k === 'HSN' ? (item.HSN ?? item.hsn_code) : item[k]);
  for (const k of NUMBER_KEYS) form[k] = numberOrNull(item[k]);
  form.gst_treatment = (item.gst_treatment as GstTreatment) || 'taxable';
  form.inventory_type = (item.inventory_type as InventoryType) || 'inventory';
  form.is_tax_inclusive = item.is_tax_inclusive === true;
  form.is_published_to_estore = item.is_published_to_estore === true;
  form.is_available_on_pos = item.is_available_on_pos !== false;
  form.is_pos_favourite = item.is_pos_favourite === true;
  form.is_active = item.is_active !== false;

  const units = asList(item.units)
    .slice()
    .sort((a, b) => zeroIfMissing(a.sort_order) - zeroIfMissing(b.sort_order))
    .map((u) => ({
      unit_id: numberOrNull(u.unit_id),
      conversion_rate: u.is_base === true ? 1 : (numberOrNull(u.conversion_rate) ?? 1),
      is_base: u.is_base === true,
    }));
  form.units = units.length
    ? units
    : [{ unit_id: numberOrNull(item.base_unit_id), conversion_rate: 1, is_base: true }];
  if (!form.units.some((u) => u.is_base)) form.units[0].is_base = true;

  const rowOf = (id: unknown) => {
    const n = numberOrNull(id);
    const i = n === null ? -1 : form.units.findIndex((u) => u.unit_id === n);
    return i < 0 ? null : i;
  };
  form.salesRow = rowOf(item.default_sales_unit_id);
  form.purchaseRow = rowOf(item.default_purchase_unit_id);
  const display = [rowOf(item.display_unit_1_id), rowOf(item.display_unit_2_id)].filter(
    (i): i is number => i !== null,
  );
  form.displayRows = display.length
    ? display
    : form.units
        .map((u, i) => ({ i, rate: rateOf(u), ok: u.unit_id !== null }))
        .filter((r) => r.ok && r.rate > 0)
        .sort((a, b) => b.rate - a.rate)
        .slice(0, 2)
        .map((r) => r.i);

  form.prices = asList(item.prices).map((p) => ({
    price_category_id: numberOrNull(p.price_category_id),
    sale_price: zeroIfMissing(p.sale_price),
    tax_id: numberOrNull(p.tax_id),
  }));
  form.warehouse_items = asList(item.warehouse_items).map((w) => {
    const batches = asList(w.batches).map((b) => ({
      batch_number: textOrEmpty(b.batch_number),
      manufacturing_date: dateOnly(b.manufacturing_date),
      expiry_date: dateOnly(b.expiry_date),
      quantity: zeroIfMissing(b.quantity),
      purchase_price: numberOrNull(b.purchase_price),
    }));
    return {
      warehouse_id: numberOrNull(w.warehouse_id),
      opening_qty: zeroIfMissing(w.opening_qty),
      threshold_qty: zeroIfMissing(w.threshold_qty),
      is_active: w.is_active !== false,
      is_published_to_estore: w.is_published_to_estore !== false,
      batches: batches.length ? batches : [emptyBatch()],
    };
  });
  return form;
}
