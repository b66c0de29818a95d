// The counter's rules as plain functions: stock limits, units, the cart, payments, the sale body
// sent to the server (and queued offline), its checks, and held orders. The page only wires them.
import { round2, scaled } from '@/shared/money';
import { mrpSaving, posTotals, type PosTotals } from '@/shared/documentFigures';

export interface PosUnit {
  id: number;
  name: string;
  conversion_rate: number;
  is_base?: boolean;
}

export interface PosItem {
  id: number;
  name: string;
  sku?: string | null;
  barcode?: string | null;
  unit_id?: number | null;
  unit_name?: string | null;
  units?: PosUnit[];
  default_sales_unit_id?: number | null;
  sale_price: number;
  mrp?: number | null;
  current_stock: number;
  tax_id?: number | null;
  tax_rate?: number | null;
  is_tax_inclusive?: boolean;
  category_id?: number | null;
  category_name?: string | null;
  company_id?: number | null;
  company_name?: string | null;
  image?: string | null;
  is_pos_favourite?: boolean;
  pos_price_warning?: boolean;
}

export interface PaymentMethodRef {
  id: number | null;
  name: string;
  type?: string;
  has_cheque_facility?: boolean;
}

export interface PosOptions {
  items: PosItem[];
  categories: { id: number; name: string; image_urls?: { thumb?: string | null } }[];
  companies: { id: number; name: string }[];
  warehouses: { id: number; name: string }[];
  customers: Customer[];
  system_cash_payment_method: PaymentMethodRef | null;
  pos_payment_default: PaymentMethodRef | null;
  primary_price_category: { id: number; name: string } | null;
}

export interface Customer {
  id: number;
  name: string;
  phone?: string | null;
}

export interface CartLine {
  item: PosItem;
  qty: number;
  unit_id: number | null;
  unit_name: string;
  conversion_rate: number;
  unitPrice: number;
}

export interface Walkin {
  name: string;
  phone: string;
}

/** Rounded to whole rupees, a half upwards. */
export function wholeRupees(x: number): number {
  return scaled(x, 0);
}

/** How many of a unit the stock allows; the 0.001 keeps 0.8333… of a box at 0.83, not 0.84. */
export function maxQty(item: PosItem, conversion?: number | null): number {
  const c = conversion && conversion > 0 ? conversion : 1;
  return round2((Number(item.current_stock) || 0) / c + 0.001);
}

/** At most three decimals, no trailing zeros. */
export function qtyText(n: number): string {
  return String(Number((Number(n) || 0).toFixed(3)));
}

export function defaultUnit(item: PosItem): { id: number | null; name: string; conversion_rate: number } {
  const units = item.units ?? [];
  const u =
    units.find((x) => x.id === item.default_sales_unit_id) ?? units.find((x) => x.is_base) ?? units[0];
  if (u) return { id: u.id, name: u.name, conversion_rate: Number(u.conversion_rate) || 1 };
  return { id: item.unit_id ?? null, name: item.unit_name ?? '', conversion_rate: 1 };
}

export function unitPrice(item: PosItem, conversion: number): number {
  return round2(Number(item.sale_price) * conversion);
}

export type AddResult = { ok: true; cart: CartLine[] } | { ok: false; summary: string; detail: string };

/** One more of a unit (a card or unit button). */
export function addOne(
  cart: CartLine[],
  item: PosItem,
  unit: { id: number | null; name: string; conversion_rate: number },
): AddResult {
  const max = maxQty(item, unit.conversion_rate);
  if (max < 1)
    return { ok: false, summary: 'Out of stock', detail: `${item.name} has no ${unit.name} available` };
  const at = cart.findIndex((l) => l.item.id === item.id && l.unit_id === unit.id);
  if (at >= 0) {
    const line = cart[at];
    if (line.qty >= max)
      return { ok: false, summary: 'Stock Limit', detail: `Max ${qtyText(max)} ${unit.name} available` };
    return { ok: true, cart: cart.map((l, i) => (i === at ? { ...l, qty: l.qty + 1 } : l)) };
  }
  return {
    ok: true,
    cart: [
      ...cart,
      {
        item,
        qty: 1,
        unit_id: unit.id,
        unit_name: unit.name,
        conversion_rate: unit.conversion_rate,
        unitPrice: unitPrice(item, unit.conversion_rate),
      },
    ],
  };
}

/** The entry row's add: a typed quantity and rate; merging caps silently at the limit. */
export function addEntry(
  cart: CartLine[],
  item: PosItem,
  unit: { id: number | null; name: string; conversion_rate: number },
  qtyIn: number,
  rate: number,
): AddResult | null {
  const qty = round2(qtyIn);
  if (!(qty > 0)) return null;
  const max = maxQty(item, unit.conversion_rate);
  if (qty > max) return { ok: false, summary: 'Stock Limit', detail: `Max ${qtyText(max)} ${unit.name}` };
  const at = cart.findIndex((l) => l.item.id === item.id && l.unit_id === unit.id);
  if (at >= 0) {
    const merged = Math.min(round2(cart[at].qty + qty), round2(max));
    return { ok: true, cart: cart.map((l, i) => (i === at ? { ...l, qty: merged } : l)) };
  }
  const line: CartLine = {
    item,
    qty,
    unit_id: unit.id,
    unit_name: unit.name,
    conversion_rate: unit.conversion_rate,
    unitPrice: round2(rate),
  };
  return { ok: true, cart: [...cart, line] };
}

/** A unit change in the cart keeps the price per base unit. */
export function changeLineUnit(line: CartLine, unit: PosUnit): CartLine {
  const conv = Number(unit.conversion_rate) || 1;
  return {
    ...line,
    unit_id: unit.id,
    unit_name: unit.name,
    conversion_rate: conv,
    unitPrice: round2((line.unitPrice / (line.conversion_rate || 1)) * conv),
  };
}

export interface Adjustments {
  discountIsPercent: boolean;
  discountInput: number;
  fare: number;
}

export interface BillFigures extends PosTotals {
  saving: number;
  mrpTotal: number;
}

export function billFigures(cart: CartLine[], adj: Adjustments, canDiscount: boolean): BillFigures {
  const totals = posTotals({
    lines: cart.map((l) => ({
      quantity: l.qty,
      unit_price: l.unitPrice,
      tax_rate: Number(l.item.tax_rate) || 0,
      is_tax_inclusive: !!l.item.is_tax_inclusive,
    })),
    discount_type: canDiscount ? (adj.discountIsPercent ? 'percent' : 'flat') : null,
    discount_value: canDiscount ? adj.discountInput : 0,
    fare: adj.fare,
    interState: false,
  });
  const { mrpTotal, saving } = mrpSaving(
    cart.map((l) => ({
      quantity: l.qty,
      unit_price: l.unitPrice,
      conversion_rate: l.conversion_rate,
      mrp: l.item.mrp,
    })),
    totals.subtotal,
    'zero',
  );
  return { ...totals, mrpTotal, saving };
}

/** A discount or fare as typed: never negative, 0 when unreadable, to paise. */
export function adjustmentValue(typed: unknown): number {
  const n = Number(typed);
  return round2(Math.max(0, Number.isFinite(n) ? n : 0));
}

export interface PaymentState {
  /** Whole rupees per row: 0 cash, 1 the default POS method. */
  amounts: number[];
  creditNote: number;
}

/**
 * What a chosen credit note pays: the whole note, but never more than the bill (the rest stays
 * on the note; the server refuses payments above the bill).
 */
export function creditNotePart(noteAmount: number, grandTotal: number): number {
  return round2(Math.max(0, Math.min(noteAmount, grandTotal)));
}

/** A typed amount for a row, clamped as the dialog does. */
export function clampPayment(grandTotal: number, state: PaymentState, row: number, typed: number): number {
  const amount = wholeRupees(Number(typed) || 0);
  if (row === 0) return Math.max(0, amount);
  const others = state.amounts.reduce((s, a, i) => (i === row ? s : s + a), 0) + state.creditNote;
  return Math.max(0, Math.min(amount, Math.max(0, grandTotal - others)));
}

export interface PaymentFigures {
  tendered: number;
  remaining: number;
  change: number;
  /** Cash actually kept: what was handed over less the change. */
  cashNet: number;
}

export function paymentFigures(grandTotal: number, state: PaymentState): PaymentFigures {
  const cash = state.amounts[0] ?? 0;
  const rest = state.amounts.slice(1).reduce((s, a) => s + a, 0);
  const tendered = wholeRupees(cash + rest + state.creditNote);
  const other = rest + state.creditNote;
  const change = Math.max(0, wholeRupees(cash - Math.max(0, grandTotal - other)));
  return {
    tendered,
    remaining: Math.max(0, grandTotal - tendered),
    change,
    cashNet: round2(cash - change),
  };
}

export interface PaymentEntry {
  payment_method_id?: number;
  method?: 'CASH' | 'CREDIT';
  is_cheque?: boolean;
  amount: number;
}

export function paymentEntries(
  state: PaymentState,
  grandTotal: number,
  methods: { cash: PaymentMethodRef | null; second: PaymentMethodRef | null },
  cheque: boolean,
): PaymentEntry[] {
  const { change } = paymentFigures(grandTotal, state);
  const out: PaymentEntry[] = [];
  const cash = state.amounts[0] ?? 0;
  if (cash > 0) {
    const amount = round2(cash - change);
    out.push(
      methods.cash?.id != null ? { payment_method_id: methods.cash.id, amount } : { method: 'CASH', amount },
    );
  }
  const second = state.amounts[1] ?? 0;
  if (second > 0 && methods.second?.id != null) {
    const entry: PaymentEntry = { payment_method_id: methods.second.id, amount: second };
    if (cheque) entry.is_cheque = true;
    out.push(entry);
  }
  if (state.creditNote > 0) out.push({ method: 'CREDIT', amount: state.creditNote });
  return out;
}

export interface PosSaleBody {
  customer_id: number | null;
  customer_name: string | null;
  customer_phone: string | null;
  warehouse_id: number;
  invoice_date: string;
  draft: boolean;
  payment_methods: PaymentEntry[];
  sales_value: number;
  fare: number;
  discount_type?: 'percent' | 'flat';
  discount_value?: number;
  bill_amount: number;
  receipt_amount: number;
  items: {
    item_id: number;
    unit_id: number | null;
    quantity: number;
    unit_price: number;
    tax_id?: number;
    tax_rate: number;
  }[];
}

/** The local calendar date of `at` (a sale at 00:30 belongs to the new day). */
export function localDate(at: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${p(at.getMonth() + 1)}-${p(at.getDate())}`;
}

export interface BodyInput {
  cart: CartLine[];
  customer: Customer | null;
  walkin: Walkin;
  warehouseId: number;
  adjustments: Adjustments;
  canDiscount: boolean;
  payments: PaymentEntry[];
  now: Date;
  /** The date of the invoice being edited, when known. */
  editDate?: string | null;
  invoiceLater: boolean;
  editingInvoice: boolean;
}

export function buildSaleBody(input: BodyInput): PosSaleBody {
  const f = billFigures(input.cart, input.adjustments, input.canDiscount);
  const name = input.walkin.name.trim();
  const phone = input.walkin.phone.trim();
  const body: PosSaleBody = {
    customer_id: input.customer ? input.customer.id : null,
    customer_name: input.customer ? null : name || null,
    customer_phone: input.customer ? null : phone || null,
    warehouse_id: input.warehouseId,
    invoice_date: input.editDate || localDate(input.now),
    draft: input.invoiceLater && !input.editingInvoice,
    payment_methods: input.payments,
    sales_value: f.subtotal,
    fare: round2(input.adjustments.fare),
    bill_amount: f.grand_total,
    receipt_amount: f.grand_total,
    items: input.cart.map((l) => {
      const line: PosSaleBody['items'][number] = {
        item_id: l.item.id,
        unit_id: l.unit_id,
        quantity: l.qty,
        unit_price: round2(l.unitPrice),
        tax_rate: Number(l.item.tax_rate) || 0,
      };
      if (l.item.tax_id != null) line.tax_id = l.item.tax_id;
      return line;
    }),
  };
  if (input.canDiscount && f.discount > 0) {
    body.discount_type = input.adjustments.discountIsPercent ? 'percent' : 'flat';
    body.discount_value = round2(input.adjustments.discountInput);
  }
  return body;
}

const isNum = (x: unknown): boolean => typeof x === 'number' && Number.isFinite(x);

/** The checks made before anything is sent; the list of what failed (empty when fine). */
export function validateSaleBody(b: PosSaleBody): string[] {
  const bad: string[] = [];
  if (!isNum(b.warehouse_id)) bad.push('warehouse_id');
  if (!b.invoice_date) bad.push('invoice_date');
  for (const k of ['sales_value', 'fare', 'bill_amount', 'receipt_amount'] as const)
    if (!isNum(b[k]) || b[k] < 0) bad.push(k);
  if (b.discount_value !== undefined && (!isNum(b.discount_value) || b.discount_value < 0))
    bad.push('discount_value');
  if (b.discount_type !== undefined && b.discount_type !== 'percent' && b.discount_type !== 'flat')
    bad.push('discount_type');
  if ((b.customer_name ?? '').length > 150) bad.push('customer_name');
  if ((b.customer_phone ?? '').length > 15) bad.push('customer_phone');
  if (b.items.length === 0) bad.push('items');
  b.items.forEach((l, i) => {
    if (!isNum(l.item_id) || !isNum(l.unit_id)) bad.push(`items.${i}`);
    else if (!(l.quantity >= 0.01) || !(l.unit_price >= 0)) bad.push(`items.${i}`);
  });
  b.payment_methods.forEach((p, i) => {
    if (!(p.amount >= 0.01)) bad.push(`payment_methods.${i}`);
  });
  return bad;
}

/** Which customers show for a typed text: 3 characters, or 5 when all digits; at most 8. */
export function matchCustomers(known: Customer[], text: string): Customer[] {
  const t = text.trim();
  if (t.length < (isDigits(t) ? 5 : 3)) return [];
  const q = t.toLowerCase();
  return known.filter((c) => c.name.toLowerCase().includes(q) || (c.phone ?? '').includes(t)).slice(0, 8);
}

export function isDigits(t: string): boolean {
  return /^\d+$/.test(t);
}

/** Digits long enough to ask the server about a phone. */
export function startsPhoneSearch(text: string): boolean {
  const t = text.trim();
  return isDigits(t) && t.length >= 5;
}

export function walkinFromText(text: string): Walkin {
  const t = text.trim();
  return isDigits(t) ? { name: '', phone: t.slice(0, 15) } : { name: t.slice(0, 150), phone: '' };
}

// Held orders live on the device under this key.
export const HELD_KEY = 'pos_drafts';

export interface HeldOrder {
  id: string;
  tenantId: number | null;
  cart: CartLine[];
  customerId: number;
  customerName: string;
  warehouseId: number;
  warehouseName: string;
  discountIsPercent: boolean;
  discountInput: number;
  fareAmount: number;
  itemCount: number;
  total: number;
  createdAt: string;
}

export function readHeld(storage: Pick<Storage, 'getItem'>): HeldOrder[] {
  try {
    const list: unknown = JSON.parse(storage.getItem(HELD_KEY) ?? '[]');
    return Array.isArray(list) ? (list as HeldOrder[]) : [];
  } catch {
    return [];
  }
}

/** The held orders of one tenant: another tenant's parked cart is never offered here. */
export function heldFor(all: HeldOrder[], tenantId: number | null): HeldOrder[] {
  return all.filter((h) => (h.tenantId ?? null) === tenantId);
}

export function makeHeld(input: {
  now: Date;
  tenantId: number | null;
  cart: CartLine[];
  customer: Customer | null;
  warehouse: { id: number; name: string } | null;
  adjustments: Adjustments;
  total: number;
}): HeldOrder {
  return {
    id: String(input.now.getTime()),
    tenantId: input.tenantId,
    cart: JSON.parse(JSON.stringify(input.cart)) as CartLine[],
    customerId: input.customer?.id ?? 0,
    customerName: input.customer?.name ?? 'Walk-in Customer',
    warehouseId: input.warehouse?.id ?? 1,
    warehouseName: input.warehouse?.name ?? 'Main Godown',
    discountIsPercent: input.adjustments.discountIsPercent,
    discountInput: input.adjustments.discountInput,
    fareAmount: input.adjustments.fare,
    itemCount: input.cart.reduce((s, l) => s + l.qty, 0),
    total: input.total,
    createdAt: input.now.toISOString(),
  };
}

/** A held line back into the cart, against the item as it is now where it still exists. */
export function resumeLine(
  saved: Partial<CartLine> & { item: PosItem },
  items: Map<number, PosItem>,
): CartLine {
  const item = items.get(saved.item.id) ?? saved.item;
  return {
    item,
    qty: Number(saved.qty) || 1,
    unit_id: saved.unit_id ?? item.unit_id ?? null,
    unit_name: saved.unit_name ?? item.unit_name ?? '',
    conversion_rate: Number(saved.conversion_rate) || 1,
    unitPrice: saved.unitPrice ?? round2(item.sale_price),
  };
}

export type ShiftState = 'open' | 'warn' | 'ended';

export interface ScheduleContext {
  enforced?: boolean;
  can_bypass?: boolean;
  warn_minutes?: number;
  scheduled_end_at?: string | null;
}

/** Where the clock stands against the operator's shift window; "open" when no window binds. */
export function shiftState(
  ctx: ScheduleContext | null,
  now: Date,
): { state: ShiftState; minutesLeft: number } {
  if (!ctx || !ctx.enforced || ctx.can_bypass || !ctx.scheduled_end_at)
    return { state: 'open', minutesLeft: 0 };
  const end = Date.parse(ctx.scheduled_end_at);
  if (!Number.isFinite(end)) return { state: 'open', minutesLeft: 0 };
  const left = end - now.getTime();
  if (left <= 0) return { state: 'ended', minutesLeft: 0 };
  const minutes = Math.ceil(left / 60000);
  return { state: minutes <= (ctx.warn_minutes ?? 0) ? 'warn' : 'open', minutesLeft: minutes };
}

// The key's life is shared with the document editors.
export { keepsKey, keyFor, type PendingKey } from '@/shared/idempotency';
