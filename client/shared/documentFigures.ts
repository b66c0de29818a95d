// Every figure a sales or purchase document shows: line tax, the document discount, the totals
// with their GST heads and round-off, pricing and units of a line, and the stock and credit
// guardrails. The invoice and the point of sale work in whole paise in the order the user sees the
// bill build up (subtotal, discount, GST, exclusive GST after the discount, fare, round-off); the
// server books with the same steps and rounding (server/sales/tax.cpp), and both run the worked
// cases in money-cases.json, so a document always totals the same on the device and on the server.
import { formatCurrency, round2, scaled, toPaise } from './money';

export interface TaxedLine {
  quantity: number;
  unit_price: number;
  tax_rate: number; // percent; 0 without tax
  is_tax_inclusive: boolean;
}

/** With IGST payment (WPAY), or zero-rated under a letter of undertaking (WOPAY). */
export type ExportType = 'WPAY' | 'WOPAY';
export type DiscountType = 'percent' | 'flat';

export interface FiguresInput {
  lines: TaxedLine[];
  discount_type: DiscountType | null;
  discount_value: number;
  fare: number;
  interState: boolean;
  export_type?: ExportType | null; // only for an export invoice
}

export interface LineFigures {
  discount: number;
  tax: number;
  cgst: number;
  sgst: number;
  igst: number;
}

/** Rupees, each a whole number of paise. */
export interface DocumentFigures {
  subtotal: number;
  discount: number;
  tax: number; // all GST, the inclusive lines' included
  exclusive_tax: number; // GST on top of prices, before the discount
  pre_round: number;
  grand_total: number;
  round_off: number;
  cgst: number;
  sgst: number;
  igst: number;
  lines: LineFigures[];
}

// The point of sale's names for the same figures.
export type PosLine = TaxedLine;
export type PosTotalsInput = FiguresInput;
export type PosTotals = DocumentFigures;

const EXACT = 10_000_000n; // paise × quantity thousandths × rate basis points

/** num / den to the nearest integer, a half away from zero (den > 0). */
function divRound(num: bigint, den: bigint): bigint {
  const neg = num < 0n;
  const a = neg ? -num : num;
  const q = a / den + (2n * (a % den) >= den ? 1n : 0n);
  return neg ? -q : q;
}

/** Shares total over weights in proportion; the paise left over go to the heaviest (first of equals). */
function apportion(total: bigint, weights: bigint[]): bigint[] {
  const sum = weights.reduce((a, b) => a + b, 0n);
  if (sum === 0n) return weights.map(() => 0n);
  let heaviest = 0;
  const out = weights.map((w, i) => {
    if (w > weights[heaviest]) heaviest = i;
    return divRound(total * w, sum);
  });
  out[heaviest] += total - out.reduce((a, b) => a + b, 0n);
  return out;
}

const rupees = (paise: bigint): number => Number(paise) / 100;

/**
 * The document discount in paise: a percent of the subtotal or a flat sum, never above the
 * subtotal; 0 without a type, a value above 0 or a subtotal above 0.
 */
function discountPaise(subtotal: bigint, type: DiscountType | null, value: number): bigint {
  const asked = BigInt(scaled(Number(value) || 0, 2));
  if (asked <= 0n || subtotal <= 0n) return 0n;
  let discount = 0n;
  if (type === 'percent') discount = divRound(subtotal * asked, 10000n);
  if (type === 'flat') discount = asked;
  return discount > subtotal ? subtotal : discount;
}

/**
 * The figures in whole paise. `rupee` rounds the bill to the whole rupee (the point of sale);
 * `none` leaves `grand_total` at the exact figure and `round_off` at 0 for the caller to add.
 */
export function documentFigures(input: FiguresInput, rounding: 'rupee' | 'none'): DocumentFigures {
  const { lines } = input;
  const zeroRated = input.export_type === 'WOPAY';
  const interState = input.interState || input.export_type === 'WPAY';
  const value = lines.map((l) => BigInt(scaled(l.unit_price, 2)) * BigInt(scaled(l.quantity, 3)));
  const bp = lines.map((l) => BigInt(scaled(l.tax_rate, 2)));
  const subtotal = divRound(
    value.reduce((a, b) => a + b, 0n),
    1000n,
  );
  const discount = discountPaise(subtotal, input.discount_type, input.discount_value);
  // The discount factor (subtotal − discount) / subtotal, kept as its two parts.
  const kept = subtotal > 0n ? subtotal - discount : 1n;
  const whole = subtotal > 0n ? subtotal : 1n;

  const lineTax = lines.map((l, i) => {
    if (bp[i] <= 0n || zeroRated) return 0n;
    if (l.is_tax_inclusive) return divRound(value[i] * bp[i], 1000n * (10000n + bp[i])) * EXACT;
    return value[i] * bp[i];
  });
  const allTax = lineTax.reduce((a, b) => a + b, 0n);
  const exclusive = lineTax.reduce((a, t, i) => (lines[i].is_tax_inclusive ? a : a + t), 0n);
  const tax = divRound(allTax * kept, EXACT * whole);
  const exclusiveTax = divRound(exclusive, EXACT);
  const fare = BigInt(scaled(input.fare, 2));
  const preRound = subtotal - discount + divRound(exclusiveTax * kept, whole) + fare;
  const grand = rounding === 'rupee' ? divRound(preRound, 100n) * 100n : preRound;

  // Line shares: the discount by value; the tax first between rates, then within a rate by each
  // line's own tax, so leftover paise stay with their rate and never reach a line without tax.
  const lineDiscount = apportion(discount, value);
  const share = lines.map(() => 0n);
  const rates = [...new Set(bp.filter((_, i) => lineTax[i] > 0n))].sort((a, b) =>
    a < b ? -1 : a > b ? 1 : 0,
  );
  const members = rates.map((r) => lines.map((_, i) => i).filter((i) => lineTax[i] > 0n && bp[i] === r));
  const byRate = apportion(
    tax,
    members.map((m) => m.reduce((a, i) => a + lineTax[i], 0n)),
  );
  members.forEach((m, k) => {
    const parts = apportion(
      byRate[k],
      m.map((i) => lineTax[i]),
    );
    m.forEach((i, j) => (share[i] = parts[j]));
  });

  let cgst = 0n;
  let sgst = 0n;
  let igst = 0n;
  const halves = share.map(() => 0n);
  if (interState) {
    igst = tax;
  } else {
    // CGST takes the document's odd paisa; odd line paise go to CGST on the largest lines first.
    cgst = divRound(tax, 2n);
    sgst = tax - cgst;
    share.forEach((t, i) => (halves[i] = t / 2n));
    let extra = cgst - halves.reduce((a, b) => a + b, 0n);
    const odd = share
      .map((t, i) => i)
      .filter((i) => share[i] % 2n !== 0n)
      .sort((a, b) => (value[a] > value[b] ? -1 : value[a] < value[b] ? 1 : a - b));
    for (const i of odd) {
      if (extra <= 0n) break;
      halves[i] += 1n;
      extra -= 1n;
    }
  }
  return {
    subtotal: rupees(subtotal),
    discount: rupees(discount),
    tax: rupees(tax),
    exclusive_tax: rupees(exclusiveTax),
    pre_round: rupees(preRound),
    grand_total: rupees(grand),
    round_off: rupees(grand - preRound),
    cgst: rupees(cgst),
    sgst: rupees(sgst),
    igst: rupees(igst),
    lines: share.map((t, i) => ({
      discount: rupees(lineDiscount[i]),
      tax: rupees(t),
      cgst: interState ? 0 : rupees(halves[i]),
      sgst: interState ? 0 : rupees(t - halves[i]),
      igst: interState ? rupees(t) : 0,
    })),
  };
}

/** The counter's bill: always whole rupees. */
export function posTotals(input: PosTotalsInput): PosTotals {
  return documentFigures(input, 'rupee');
}

/** A line's tax, unrounded: carved out of an inclusive amount, else added on top. */
export function lineTax(amount: number, rate: number, inclusive: boolean): number {
  if (!(rate > 0) || !Number.isFinite(amount)) return 0;
  return inclusive ? amount - amount / (1 + rate / 100) : (amount * rate) / 100;
}

/** The line's stored `tax_rate` and `tax_amount`; both 0 for a line without a tax. */
export function lineTaxFigures(
  line: { quantity: number; unit_price: number; tax_id?: number | null },
  rate: number | null | undefined,
  inclusive: boolean | null | undefined,
): { tax_rate: number; tax_amount: number } {
  if (line.tax_id == null || rate == null) return { tax_rate: 0, tax_amount: 0 };
  const r = Number(rate) || 0;
  return {
    tax_rate: r,
    tax_amount: lineTax((Number(line.quantity) || 0) * (Number(line.unit_price) || 0), r, !!inclusive),
  };
}

export interface DiscountResult {
  discount: number;
  ratio: number;
  taxAfter: number;
}

/**
 * The document discount on subtotal S with T of tax on top of prices: capped at S, and the tax
 * scaled by what is left of S.
 */
export function documentDiscount(
  subtotal: number,
  exclusiveTax: number,
  type: DiscountType | null | '',
  value: number | string | null | undefined,
): DiscountResult {
  const s = toPaise(subtotal);
  const d = Number(discountPaise(BigInt(s), type || null, Number(value) || 0));
  if (d === 0) return { discount: 0, ratio: 1, taxAfter: round2(exclusiveTax) };
  const ratio = (s - d) / s;
  return { discount: d / 100, ratio, taxAfter: round2(exclusiveTax * ratio) };
}

/** Round-off to the nearest whole rupee, a half going up, in paise. */
export function autoRoundOff(total: number): number {
  const p = toPaise(total);
  return (Math.floor((p + 50) / 100) * 100 - p) / 100;
}

export interface MrpLine {
  quantity: number;
  unit_price: number;
  conversion_rate?: number | null;
  mrp?: number | null; // per base unit
}

/**
 * MRP value and the saving against it. A line without an MRP counts at its own rate when
 * `missing` is 'rate' (the editors) or not at all when 'zero' (the counter).
 */
export function mrpSaving(
  lines: MrpLine[],
  subtotal: number,
  missing: 'rate' | 'zero',
): { mrpTotal: number; saving: number } {
  const mrpTotal = round2(
    lines.reduce((sum, l) => {
      const unitMrp =
        l.mrp != null
          ? round2(Number(l.mrp) * (Number(l.conversion_rate) || 1))
          : missing === 'rate'
            ? Number(l.unit_price) || 0
            : 0;
      return sum + unitMrp * (Number(l.quantity) || 0);
    }, 0),
  );
  return { mrpTotal, saving: round2(Math.max(0, mrpTotal - subtotal)) };
}

export interface InvoiceLine extends TaxedLine, MrpLine {}

export interface InvoiceInput {
  lines: InvoiceLine[];
  discount_type: DiscountType | null;
  discount_value: number | null;
  fare: number | null;
  round_off: number | string | null; // the form's, as typed
  is_export: boolean;
  export_type: ExportType | null;
  interState: boolean;
}

export interface InvoiceTotals {
  subtotal: number;
  taxAmount: number;
  exclusiveTax: number; // after the discount
  grandTotal: number;
  autoRoundOff: number;
  roundOff: number;
  roundedTotal: number;
  discount: number; // the saving against MRP
  mrpTotal: number;
  discountAmount: number; // the document discount
  cgst: number;
  sgst: number;
  igst: number;
  lines: LineFigures[];
}

/** The sales invoice (and order) totals the editor shows and the server recomputes. */
export function invoiceTotals(input: InvoiceInput): InvoiceTotals {
  const f = documentFigures(
    {
      lines: input.lines,
      discount_type: input.discount_type,
      discount_value: Number(input.discount_value) || 0,
      fare: Math.max(0, Number(input.fare) || 0),
      interState: input.interState,
      export_type: input.is_export ? input.export_type : null,
    },
    'none',
  );
  const { mrpTotal, saving } = mrpSaving(input.lines, f.subtotal, 'rate');
  const roundOff = round2(input.round_off);
  const fare = round2(Math.max(0, Number(input.fare) || 0));
  return {
    subtotal: f.subtotal,
    taxAmount: f.tax,
    exclusiveTax: round2(f.pre_round - f.subtotal + f.discount - fare),
    grandTotal: f.grand_total,
    autoRoundOff: autoRoundOff(f.grand_total),
    roundOff,
    roundedTotal: round2(f.grand_total + roundOff),
    discount: saving,
    mrpTotal,
    discountAmount: f.discount,
    cgst: f.cgst,
    sgst: f.sgst,
    igst: f.igst,
    lines: f.lines,
  };
}

/** A sales order: as the invoice, with the round-off inside the grand total. */
export function orderTotals(input: InvoiceInput): InvoiceTotals {
  const t = invoiceTotals(input);
  return { ...t, grandTotal: t.roundedTotal };
}

export interface StoredTaxLine {
  quantity: number;
  unit_price: number;
  tax_amount: number;
  is_tax_inclusive: boolean;
}

export interface SimpleTotals {
  subtotal: number;
  discount: number;
  taxAmount: number;
  total: number; // before the round-off
  roundOff: number;
  net: number;
}

const sum = <T>(xs: T[], f: (x: T) => number): number => xs.reduce((a, x) => a + f(x), 0);
const gross = (l: { quantity: number; unit_price: number }): number =>
  (Number(l.quantity) || 0) * (Number(l.unit_price) || 0);

/** A quotation: the lines' stored taxes, the document discount, and a round-off only by hand. */
export function quotationTotals(input: {
  lines: StoredTaxLine[];
  discount_type: DiscountType | null;
  discount_value: number | null;
  fare: number | null;
  round_off: number | string | null;
}): SimpleTotals {
  const subtotal = round2(sum(input.lines, gross));
  const exclusive = sum(
    input.lines.filter((l) => !l.is_tax_inclusive),
    (l) => Number(l.tax_amount) || 0,
  );
  const d = documentDiscount(subtotal, exclusive, input.discount_type, input.discount_value);
  const roundOff = round2(input.round_off);
  const total = round2(subtotal - d.discount + d.taxAfter + Math.max(0, Number(input.fare) || 0));
  return {
    subtotal,
    discount: d.discount,
    taxAmount: d.taxAfter,
    total,
    roundOff,
    net: round2(total + roundOff),
  };
}

export interface ReturnLine {
  quantity: number;
  unit_price: number;
  tax_rate: number | null;
  is_tax_inclusive: boolean;
  discount_per_unit?: number | null;
}

/** A sales return: each line's own discount per unit, tax on what is left, round-off always automatic. */
export function salesReturnTotals(lines: ReturnLine[]): SimpleTotals {
  const subtotal = round2(sum(lines, gross));
  const discount = round2(sum(lines, (l) => (Number(l.quantity) || 0) * (Number(l.discount_per_unit) || 0)));
  let taxAmount = 0;
  let exclusive = 0;
  for (const l of lines) {
    const q = Number(l.quantity) || 0;
    const t = lineTax(
      gross(l) - q * (Number(l.discount_per_unit) || 0),
      Number(l.tax_rate) || 0,
      l.is_tax_inclusive,
    );
    taxAmount += t;
    if (!l.is_tax_inclusive) exclusive += t;
  }
  const total = round2(subtotal - discount + exclusive);
  const roundOff = autoRoundOff(total);
  return { subtotal, discount, taxAmount: round2(taxAmount), total, roundOff, net: round2(total + roundOff) };
}

/** The discount per unit of an invoice line being returned. */
export function discountPerUnit(discountAmount: number | null | undefined, quantity: number): number {
  const q = Math.abs(Number(quantity) || 0);
  return q === 0 ? 0 : (Number(discountAmount) || 0) / q;
}

export interface PurchaseLine {
  quantity: number;
  unit_price: number;
  tax_rate: number | null; // null or 0 without a tax
  is_tax_inclusive: boolean;
}

function purchaseTotals(
  lines: PurchaseLine[],
  fare: number | null,
  taxOf: (l: PurchaseLine) => number,
): SimpleTotals {
  const subtotal = round2(sum(lines, gross));
  const taxes = lines.map(taxOf);
  const exclusive = sum(lines, (l) => (l.is_tax_inclusive ? 0 : taxOf(l)));
  const total = round2(subtotal + exclusive + Math.max(0, Number(fare) || 0));
  const roundOff = autoRoundOff(total);
  return {
    subtotal,
    discount: 0,
    taxAmount: round2(sum(taxes, (t) => t)),
    total,
    roundOff,
    net: round2(total + roundOff),
  };
}

/** A supplier's bill: no document discount, unrounded line taxes, automatic round-off. */
export function billTotals(lines: PurchaseLine[], fare: number | null): SimpleTotals {
  return purchaseTotals(lines, fare, (l) => lineTax(gross(l), Number(l.tax_rate) || 0, l.is_tax_inclusive));
}

/** A purchase order's line tax: to paise by plain rounding of the binary figure (the order's own rule). */
export function purchaseOrderLineTax(l: PurchaseLine): number {
  return Math.round(lineTax(gross(l), Number(l.tax_rate) || 0, l.is_tax_inclusive) * 100) / 100;
}

/** A purchase order: each line's tax rounded first, the net always the nearest rupee. */
export function purchaseOrderTotals(lines: PurchaseLine[], fare: number | null): SimpleTotals {
  return purchaseTotals(lines, fare, purchaseOrderLineTax);
}

/** A purchase return line: the item's tax and inclusive flag when known, else the line's own. */
export function purchaseReturnLine(
  line: PurchaseLine,
  item: { tax_rate?: number | null; is_tax_inclusive?: boolean | null } | null | undefined,
): PurchaseLine {
  return {
    ...line,
    tax_rate: item?.tax_rate ?? line.tax_rate,
    is_tax_inclusive: item?.is_tax_inclusive ?? line.is_tax_inclusive,
  };
}

export function purchaseReturnTotals(
  lines: PurchaseLine[],
  items: ({ tax_rate?: number | null; is_tax_inclusive?: boolean | null } | null | undefined)[],
  fare: number | null,
): SimpleTotals {
  return billTotals(
    lines.map((l, i) => purchaseReturnLine(l, items[i])),
    fare,
  );
}

// ---- Lines: units, taxes and prices ----

export interface UnitOption {
  id: number;
  name: string;
  conversion_rate: number;
}

export interface TaxOption {
  id: number;
  name: string;
  rate: number;
}

/** An item as "master/items" answers it (the fields the editors read). */
export interface ItemRecord {
  id: number;
  name: string;
  sku?: string | null;
  barcode?: string | null;
  hsn_code?: string | null;
  is_active?: boolean | null;
  item_company?: { name?: string | null } | null;
  item_category?: { name?: string | null } | null;
  units?: {
    unit_id: number;
    is_base?: boolean | null;
    conversion_rate?: number | string | null;
    unit?: { id: number; name: string } | null;
  }[];
  default_sales_unit_id?: number | null;
  default_purchase_unit_id?: number | null;
  base_unit?: { id: number; name: string } | null;
  secondary_unit?: { id: number; name: string } | null;
  conversion_rate?: number | string | null;
  tax?: TaxOption | null;
  prices?: { price_category_id: number; sale_price: number | string; tax_id?: number | null }[];
  is_tax_inclusive?: boolean | null;
  purchase_price?: number | string | null;
  mrp?: number | string | null;
}

/** The editors' view of an item. */
export interface CatalogueEntry {
  id: number;
  name: string;
  sku: string;
  barcode: string;
  hsn_code: string;
  is_active: boolean;
  company: string;
  category: string;
  searchText: string;
  units: UnitOption[];
  taxes: TaxOption[];
  prices: { price_category_id: number; sale_price: number; tax_id: number | null }[];
  is_tax_inclusive: boolean;
  purchase_price: number | null;
  mrp: number | null;
}

const rateOr1 = (x: unknown): number => {
  const n = Number(x);
  return Number.isFinite(n) && n > 0 ? n : 1;
};
const numOrNull = (x: unknown): number | null =>
  x === null || x === undefined || x === '' || !Number.isFinite(Number(x)) ? null : Number(x);

/**
 * Units in offered order: the default unit for the side (sales or purchase) first, then the base
 * unit, then the rest as stored. Without a unit list, the base unit then the secondary one.
 */
export function unitOrder(item: ItemRecord, side: 'sales' | 'purchase'): UnitOption[] {
  const preferred = side === 'sales' ? item.default_sales_unit_id : item.default_purchase_unit_id;
  if (item.units?.length) {
    const score = (u: NonNullable<ItemRecord['units']>[number]): number =>
      preferred != null && u.unit_id === preferred ? 2 : u.is_base ? 1 : 0;
    return item.units
      .map((u, i) => ({ u, i }))
      .sort((a, b) => score(b.u) - score(a.u) || a.i - b.i)
      .map(({ u }) => ({
        id: u.unit?.id ?? u.unit_id,
        name: u.unit?.name ?? '',
        conversion_rate: rateOr1(u.conversion_rate),
      }));
  }
  const out: UnitOption[] = [];
  if (item.base_unit) out.push({ id: item.base_unit.id, name: item.base_unit.name, conversion_rate: 1 });
  if (item.secondary_unit)
    out.push({
      id: item.secondary_unit.id,
      name: item.secondary_unit.name,
      conversion_rate: rateOr1(item.conversion_rate),
    });
  return out;
}

/**
 * Taxes offered for a line. 'all': the item's own first, then every other tax (sales invoice);
 * 'own': the item's only (sales order); 'ownElseAll': the item's, or all when it has none (purchases).
 */
export function taxOrder(
  item: Pick<ItemRecord, 'tax'>,
  all: TaxOption[],
  mode: 'all' | 'own' | 'ownElseAll',
): TaxOption[] {
  const own = item.tax ? [{ id: item.tax.id, name: item.tax.name, rate: Number(item.tax.rate) || 0 }] : [];
  if (mode === 'own' || (mode === 'ownElseAll' && own.length)) return own;
  if (mode === 'ownElseAll') return all;
  return [...own, ...all.filter((t) => t.id !== item.tax?.id)];
}

export function catalogueEntry(
  item: ItemRecord,
  allTaxes: TaxOption[],
  side: 'sales' | 'purchase' = 'sales',
  taxes: 'all' | 'own' | 'ownElseAll' = 'all',
): CatalogueEntry {
  const sku = item.sku ?? '';
  const barcode = item.barcode ?? '';
  const company = item.item_company?.name ?? '';
  const category = item.item_category?.name ?? '';
  return {
    id: item.id,
    name: item.name,
    sku,
    barcode,
    hsn_code: item.hsn_code ?? '',
    is_active: item.is_active !== false,
    company,
    category,
    searchText: [item.name, sku, barcode, company, category].filter(Boolean).join(' '),
    units: unitOrder(item, side),
    taxes: taxOrder(item, allTaxes, taxes),
    prices: (item.prices ?? []).map((p) => ({
      price_category_id: p.price_category_id,
      sale_price: Number(p.sale_price) || 0,
      tax_id: p.tax_id ?? null,
    })),
    is_tax_inclusive: !!item.is_tax_inclusive,
    purchase_price: numOrNull(item.purchase_price),
    mrp: numOrNull(item.mrp),
  };
}

export interface PricedLine {
  item_id: number;
  unit_id: number | null;
  conversion_rate: number;
  tax_id: number | null;
  unit_price: number;
}

/**
 * A line priced for a newly chosen item: its first unit and tax, at the MRP, or at the customer's
 * category price (whose tax, when set, replaces the item's) — `categoryTax` false keeps the
 * item's tax (sales orders).
 */
export function priceLine(
  item: CatalogueEntry,
  priceCategoryId: number | null,
  opts: { categoryTax?: boolean; base?: 'mrp' | 'purchase' } = {},
): PricedLine {
  const unit = item.units[0];
  const conversion = unit ? rateOr1(unit.conversion_rate) : 1;
  let taxId = item.taxes[0]?.id ?? null;
  let base = opts.base === 'purchase' ? (item.purchase_price ?? item.mrp ?? 0) : (item.mrp ?? 0);
  const category =
    priceCategoryId != null && opts.base !== 'purchase'
      ? item.prices.find((p) => p.price_category_id === priceCategoryId)
      : undefined;
  if (category) {
    base = category.sale_price;
    if (category.tax_id != null && opts.categoryTax !== false) taxId = category.tax_id;
  }
  return {
    item_id: item.id,
    unit_id: unit?.id ?? null,
    conversion_rate: conversion,
    tax_id: taxId,
    unit_price: round2(base * conversion),
  };
}

/**
 * A line priced for a sales return entered without an invoice: the customer's category price and
 * its tax when the category prices the item, else the item's first listed sale price (0 when it
 * has none) with its own tax, times the unit's conversion.
 */
export function returnLinePrice(item: CatalogueEntry, priceCategoryId: number | null): PricedLine {
  const unit = item.units[0];
  const conversion = unit ? rateOr1(unit.conversion_rate) : 1;
  const category =
    priceCategoryId != null ? item.prices.find((p) => p.price_category_id === priceCategoryId) : undefined;
  const base = category ? category.sale_price : (item.prices[0]?.sale_price ?? 0);
  const taxId = category?.tax_id ?? item.taxes[0]?.id ?? null;
  return {
    item_id: item.id,
    unit_id: unit?.id ?? null,
    conversion_rate: conversion,
    tax_id: taxId,
    unit_price: round2(base * conversion),
  };
}

/** Re-prices a line for another unit at the same price per base unit. */
export function changeUnit(
  line: { unit_price: number; conversion_rate: number | null | undefined },
  unit: UnitOption,
): { unit_id: number; unit_price: number; conversion_rate: number } {
  const perBase = (Number(line.unit_price) || 0) / rateOr1(line.conversion_rate);
  const conversion = rateOr1(unit.conversion_rate);
  return { unit_id: unit.id, unit_price: round2(perBase * conversion), conversion_rate: conversion };
}

// ---- Guardrails ----

export interface StockRecord {
  currentStock: number;
  thresholdQty: number | null;
  requestedQty: number;
  postSaleStock: number;
  isInsufficient: boolean;
  isBelowThreshold: boolean;
}

/**
 * Stock per item against what the lines ask for (quantities as entered, all lines of an item
 * together). Items whose stock is unknown are left out; a negative reorder level turns the checks off.
 */
export function stockGuard(
  lines: { item_id: number | null; quantity: number }[],
  stock: Map<number, { current_stock: number; threshold_qty: number | null }>,
): Map<number, StockRecord> {
  const requested = new Map<number, number>();
  for (const l of lines) {
    if (l.item_id == null) continue;
    requested.set(l.item_id, (requested.get(l.item_id) ?? 0) + (Number(l.quantity) || 0));
  }
  const out = new Map<number, StockRecord>();
  for (const [id, qty] of requested) {
    const s = stock.get(id);
    if (!s) continue;
    const current = Number(s.current_stock) || 0;
    const threshold = numOrNull(s.threshold_qty);
    const post = current - qty;
    const off = threshold !== null && threshold < 0;
    out.set(id, {
      currentStock: current,
      thresholdQty: threshold,
      requestedQty: qty,
      postSaleStock: post,
      isInsufficient: !off && qty > current,
      isBelowThreshold: !off && threshold !== null && post < threshold,
    });
  }
  return out;
}

export interface CreditRecord {
  currentBalance: number | null;
  creditLimit: number | null;
  projectedBalance: number | null;
  isCreditExceeded: boolean;
  excessAmount: number;
}

/** The customer's balance after this invoice, checked against the limit on a credit account only. */
export function creditGuard(
  balance: number | null,
  limit: number | null,
  grandTotal: number,
  receipt: number | null,
  onCredit: boolean,
): CreditRecord {
  const projected = balance === null ? null : round2(balance + (grandTotal - (Number(receipt) || 0)));
  const exceeded = onCredit && limit !== null && projected !== null && projected > limit;
  return {
    currentBalance: balance,
    creditLimit: limit,
    projectedBalance: projected,
    isCreditExceeded: exceeded,
    excessAmount: exceeded ? round2((projected as number) - (limit as number)) : 0,
  };
}

export function insufficientText(s: StockRecord): string {
  return `Insufficient stock: available ${s.currentStock}, requested ${s.requestedQty}. Enable "Allow negative stock" to oversell.`;
}

/** The messages that stop a save, in the order they are shown. */
export function blockingMessages(
  credit: CreditRecord,
  stock: Map<number, StockRecord>,
  allowNegativeStock: boolean,
): string[] {
  const out: string[] = [];
  if (credit.isCreditExceeded) out.push(`Credit limit exceeded by ${formatCurrency(credit.excessAmount)}`);
  if (!allowNegativeStock)
    for (const s of stock.values()) if (s.isInsufficient) out.push(insufficientText(s));
  return out;
}
