// The sales order editor's rules as plain functions: the form and its defaults, the totals (the
// invoice's, with the round-off inside the grand total), validation with the screen's texts, the
// body sent to the server and loading a stored order. The page only wires them.
import { orderTotals, type InvoiceTotals } from '@/shared/documentFigures';
import type { DocumentLine } from '@/shared/documents/lines';
import { round2 } from '@/shared/money';

export const ORDER_ENTRY_PLACEHOLDER = 'Select customer & warehouse first';

export interface OrderForm {
  customer_id: number | null;
  warehouse_id: number | null;
  invoice_date: string; // the order date, YYYY-MM-DD
  due_date: string | null;
  email: string;
  narration: string;
  fulfillment_type: 'store_pickup' | 'delivery' | null;
  fare: number;
  discount_type: 'percent' | 'flat';
  discount_value: number | null;
  round_off: number | string;
  payment_method_id: number | null;
  is_cheque: boolean;
  bank_account_upi_id: string | null;
  reference_no: string;
  // Transport: sent as held, not edited on this screen.
  vehicle_number: string | null;
  transport_mode: string | null;
  lr_number: string | null;
  lr_date: string | null;
  dispatch_date: string | null;
  transporter_id: number | null;
  items: DocumentLine[];
}

export function newOrder(today: string, warehouseId: number | null): OrderForm {
  return {
    customer_id: null,
    warehouse_id: warehouseId,
    invoice_date: today,
    due_date: null,
    email: '',
    narration: '',
    fulfillment_type: 'store_pickup',
    fare: 0,
    discount_type: 'percent',
    discount_value: null,
    round_off: 0,
    payment_method_id: null,
    is_cheque: false,
    bank_account_upi_id: null,
    reference_no: '',
    vehicle_number: null,
    transport_mode: null,
    lr_number: null,
    lr_date: null,
    dispatch_date: null,
    transporter_id: null,
    items: [],
  };
}

export function orderFormTotals(form: OrderForm, interState: boolean, canDiscount: boolean): InvoiceTotals {
  return orderTotals({
    lines: form.items,
    discount_type: canDiscount ? form.discount_type : null,
    discount_value: canDiscount ? form.discount_value : null,
    fare: form.fare,
    round_off: form.round_off,
    is_export: false,
    export_type: null,
    interState,
  });
}

export type FieldErrors = Record<string, string>;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const below0 = (x: unknown): boolean => x !== null && x !== undefined && x !== '' && Number(x) < 0;

/** Errors by field path (`items.<i>.quantity`), the first message per path. */
export function validateOrder(form: OrderForm, totals: InvoiceTotals): FieldErrors {
  const errors: FieldErrors = {};
  const add = (path: string, message: string): void => {
    if (!(path in errors)) errors[path] = message;
  };
  if (!form.customer_id) add('customer_id', 'Customer is required');
  if (!form.warehouse_id) add('warehouse_id', 'Warehouse is required');
  if (!form.invoice_date) add('invoice_date', 'Order date is required');
  if (!form.payment_method_id) add('payment_method_id', 'Payment method is required');
  const email = form.email.trim();
  if (email && (!EMAIL.test(email) || email.length > 255)) add('email', 'Invalid email address');
  if (below0(form.fare)) add('fare', 'Fare must be positive');
  if (below0(form.discount_value)) add('discount_value', 'Discount must be positive');
  if (totals.grandTotal < 0) add('bill_amount', 'Bill amount must be positive');
  if (form.items.length === 0) add('items', 'At least one item is required');
  form.items.forEach((l, i) => {
    if (!l.item_id) add(`items.${i}.item_id`, 'Item is required');
    if (!l.unit_id) add(`items.${i}.unit_id`, 'Unit is required');
    if (!(Number(l.quantity) >= 0.01)) add(`items.${i}.quantity`, 'Quantity must be greater than 0');
    if (!(Number(l.unit_price) >= 0)) add(`items.${i}.unit_price`, 'Unit price must be positive');
  });
  if (form.due_date && form.invoice_date && form.due_date < form.invoice_date)
    add('due_date', 'Due date must be after or equal to order date');
  return errors;
}

const orNull = (s: string | null | undefined): string | null => {
  const t = (s ?? '').trim();
  return t ? t : null;
};

/** The body of POST "sales/orders" and PUT "sales/orders/<id>". */
export function orderBody(
  form: OrderForm,
  totals: InvoiceTotals,
  canDiscount: boolean,
): Record<string, unknown> {
  const discount = canDiscount && form.discount_value !== null && String(form.discount_value) !== '';
  return {
    customer_id: form.customer_id,
    warehouse_id: form.warehouse_id,
    invoice_date: form.invoice_date || null,
    due_date: form.due_date || null,
    email: orNull(form.email),
    narration: orNull(form.narration),
    fulfillment_type: form.fulfillment_type,
    sales_value: totals.subtotal,
    fare: Number(form.fare) ? round2(form.fare) : null,
    round_off: round2(form.round_off),
    tax_amount: totals.taxAmount,
    bill_amount: totals.grandTotal,
    discount_type: discount ? form.discount_type : null,
    discount_value: discount ? Number(form.discount_value) : null,
    payment_method_id: form.payment_method_id,
    is_cheque: form.is_cheque,
    bank_account_upi_id: form.bank_account_upi_id,
    reference_no: orNull(form.reference_no),
    vehicle_number: form.vehicle_number,
    transport_mode: form.transport_mode,
    lr_number: form.lr_number,
    lr_date: form.lr_date,
    dispatch_date: form.dispatch_date,
    transporter_id: form.transporter_id,
    items: form.items.map((l) => ({
      item_id: l.item_id,
      unit_id: l.unit_id,
      quantity: l.quantity,
      unit_price: l.unit_price,
      conversion_rate: l.conversion_rate || null,
      tax_id: l.tax_id,
      tax_rate: l.tax_rate,
      tax_amount: l.tax_amount,
      is_tax_inclusive: l.is_tax_inclusive,
    })),
  };
}

/** A stored order as "sales/orders/<id>" answers it (the members the editor reads). */
export interface StoredOrder {
  id?: number;
  order_id?: string | null;
  customer_id?: number | null;
  warehouse_id?: number | null;
  invoice_date?: string | null;
  due_date?: string | null;
  email?: string | null;
  narration?: string | null;
  fulfillment_type?: OrderForm['fulfillment_type'];
  fare?: number | null;
  discount_type?: 'percent' | 'flat' | null;
  discount_value?: number | null;
  round_off?: number | null;
  payment_method_id?: number | null;
  is_cheque?: boolean | null;
  bank_account_upi_id?: string | null;
  reference_no?: string | null;
  vehicle_number?: string | null;
  transport_mode?: string | null;
  lr_number?: string | null;
  lr_date?: string | null;
  dispatch_date?: string | null;
  transporter_id?: number | null;
  items?: {
    item_id: number | string;
    unit_id?: number | string | null;
    quantity: number | string;
    unit_price: number | string;
    conversion_rate?: number | string | null;
    tax_id?: number | string | null;
  }[];
}

const idOrNull = (x: unknown): number | null =>
  x === null || x === undefined || x === '' || !Number.isFinite(Number(x)) ? null : Number(x);
const text = (x: unknown): string => (typeof x === 'string' ? x : '');

/** The form of a stored order, its lines already read; the round-off starts from the stored one. */
export function formFromOrder(rec: StoredOrder, lines: DocumentLine[]): OrderForm {
  return {
    ...newOrder(text(rec.invoice_date).slice(0, 10), idOrNull(rec.warehouse_id)),
    customer_id: idOrNull(rec.customer_id),
    due_date: rec.due_date || null,
    email: text(rec.email),
    narration: text(rec.narration),
    fulfillment_type: rec.fulfillment_type ?? null,
    fare: Number(rec.fare) || 0,
    discount_type: rec.discount_type ?? 'percent',
    discount_value: rec.discount_value ?? null,
    round_off: Number(rec.round_off) || 0,
    payment_method_id: idOrNull(rec.payment_method_id),
    is_cheque: !!rec.is_cheque,
    bank_account_upi_id: rec.bank_account_upi_id ?? null,
    reference_no: text(rec.reference_no),
    vehicle_number: rec.vehicle_number ?? null,
    transport_mode: rec.transport_mode ?? null,
    lr_number: rec.lr_number ?? null,
    lr_date: rec.lr_date ?? null,
    dispatch_date: rec.dispatch_date ?? null,
    transporter_id: idOrNull(rec.transporter_id),
    items: lines,
  };
}

/** The number the saved dialog shows: the server's `order_id`, else "#<id>". */
export const orderNumber = (rec: { id: number; order_id?: string | null }): string =>
  rec.order_id || `#${rec.id}`;
