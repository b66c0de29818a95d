// The quotation editor's rules as plain functions: the form and its defaults, the totals panel's
// figures (each line's own tax, the document discount, a round-off only by hand), validation with
// the screen's texts, the body sent to the server, loading a stored quotation, the status rule,
// the displayed number and where a conversion lands. The page only wires them.
import { quotationTotals, type InvoiceTotals } from '@/shared/documentFigures';
import type { DocumentLine } from '@/shared/documents/lines';
import { round2 } from '@/shared/money';

export interface QuotationForm {
  customer_id: number | null;
  customer_name: string;
  customer_phone: string;
  warehouse_id: number | null;
  quotation_date: string; // YYYY-MM-DD
  valid_until: string | null;
  email: string;
  narration: string;
  fare: number;
  discount_type: 'percent' | 'flat';
  discount_value: number | null;
  round_off: number | string;
  items: DocumentLine[];
}

export function newQuotation(today: string, warehouseId: number | null): QuotationForm {
  return {
    customer_id: null,
    customer_name: '',
    customer_phone: '',
    warehouse_id: warehouseId,
    quotation_date: today,
    valid_until: null,
    email: '',
    narration: '',
    fare: 0,
    discount_type: 'percent',
    discount_value: null,
    round_off: 0,
    items: [],
  };
}

export type PanelTotals = Pick<
  InvoiceTotals,
  'subtotal' | 'discount' | 'mrpTotal' | 'discountAmount' | 'taxAmount' | 'roundedTotal'
>;

/** The totals panel's figures: no MRP saving row, the net is the quotation's "Total". */
export function quotationFigures(form: QuotationForm, canDiscount: boolean): PanelTotals {
  const t = quotationTotals({
    lines: form.items,
    discount_type: canDiscount ? form.discount_type : null,
    discount_value: canDiscount ? form.discount_value : null,
    fare: form.fare,
    round_off: form.round_off,
  });
  return {
    subtotal: t.subtotal,
    discount: 0,
    mrpTotal: t.subtotal,
    discountAmount: t.discount,
    taxAmount: t.taxAmount,
    roundedTotal: t.net,
  };
}

export type FieldErrors = Record<string, string>;

const MOBILE = /^[6-9]\d{9}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Errors by field path, the first message per path. Without a customer it is a walk-in's. */
export function validateQuotation(form: QuotationForm): FieldErrors {
  const errors: FieldErrors = {};
  const add = (path: string, message: string): void => {
    if (!(path in errors)) errors[path] = message;
  };
  if (!form.customer_id) {
    const phone = form.customer_phone.trim();
    if (!phone) add('customer_phone', 'Phone number is required for walk-in');
    else if (!MOBILE.test(phone)) add('customer_phone', 'Enter a valid 10-digit Indian mobile number');
  }
  if (!form.warehouse_id) add('warehouse_id', 'Warehouse is required');
  if (!form.quotation_date) add('quotation_date', 'Date is required');
  const email = form.email.trim();
  if (email && (!EMAIL.test(email) || email.length > 255)) add('email', 'Invalid email address');
  if (form.items.length === 0) add('items', 'Add at least one item');
  form.items.forEach((l, i) => {
    if (!l.item_id) add(`items.${i}.item_id`, 'Item is required');
    if (!(Number(l.quantity) >= 0.01)) add(`items.${i}.quantity`, 'Quantity must be greater than 0');
    if (!(Number(l.unit_price) >= 0)) add(`items.${i}.unit_price`, 'Unit price must be positive');
  });
  return errors;
}

/** The toast a refused save shows: the missing lines have their own summary. */
export function validationToast(errors: FieldErrors): { summary: string; detail: string } | null {
  if (errors.items) return { summary: 'Items required', detail: errors.items };
  const first = Object.values(errors)[0];
  return first ? { summary: 'Validation', detail: first } : null;
}

const orNull = (s: string | null | undefined): string | null => {
  const t = (s ?? '').trim();
  return t ? t : null;
};

/** The body of POST "sales/quotations" and PUT "sales/quotations/<id>". */
export function quotationBody(
  form: QuotationForm,
  totals: PanelTotals,
  canDiscount: boolean,
): Record<string, unknown> {
  const walkIn = !form.customer_id;
  const discount = canDiscount && form.discount_value !== null && String(form.discount_value) !== '';
  return {
    customer_id: form.customer_id,
    customer_name: walkIn ? orNull(form.customer_name) : null,
    customer_phone: walkIn ? orNull(form.customer_phone) : null,
    warehouse_id: form.warehouse_id,
    quotation_date: form.quotation_date || null,
    valid_until: form.valid_until || null,
    email: orNull(form.email),
    narration: orNull(form.narration),
    sales_value: totals.subtotal,
    fare: round2(Math.max(0, Number(form.fare) || 0)),
    round_off: round2(form.round_off),
    bill_amount: totals.roundedTotal,
    tax_amount: totals.taxAmount,
    discount_type: discount ? form.discount_type : null,
    discount_value: discount ? Number(form.discount_value) : null,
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

/** A stored quotation as "sales/quotations/<id>" answers it (the members the editor reads). */
export interface StoredQuotation {
  id?: number;
  quotation_id?: string | null;
  status?: string | null;
  valid_until?: string | null;
  quotation_date?: string | null;
  customer_id?: number | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  warehouse_id?: number | null;
  email?: string | null;
  narration?: string | null;
  fare?: number | null;
  discount_type?: 'percent' | 'flat' | null;
  discount_value?: number | null;
  round_off?: number | null;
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

/** The form of a stored quotation, its lines already read; the round-off is the stored one. */
export function formFromQuotation(rec: StoredQuotation, lines: DocumentLine[]): QuotationForm {
  return {
    ...newQuotation(text(rec.quotation_date).slice(0, 10), idOrNull(rec.warehouse_id)),
    customer_id: idOrNull(rec.customer_id),
    customer_name: rec.customer_id ? '' : text(rec.customer_name),
    customer_phone: rec.customer_id ? '' : text(rec.customer_phone),
    valid_until: rec.valid_until ? rec.valid_until.slice(0, 10) : null,
    email: text(rec.email),
    narration: text(rec.narration),
    fare: Number(rec.fare) || 0,
    discount_type: rec.discount_type ?? 'percent',
    discount_value: rec.discount_value ?? null,
    round_off: Number(rec.round_off) || 0,
    items: lines,
  };
}

// ---- status, number and conversion ----

export const STATUS_LABELS: Record<string, string> = {
  draft: 'Draft',
  sent: 'Sent',
  accepted: 'Accepted',
  rejected: 'Rejected',
  expired: 'Expired',
  converted: 'Converted',
};

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}

/**
 * The status a quotation shows: "expired" once past its valid-until day (the day itself is still
 * valid), unless converted.
 */
export function shownStatus(status: string, validUntil: string | null, today: string): string {
  if (status === 'converted' || status === 'expired') return status;
  return validUntil && validUntil.slice(0, 10) < today ? 'expired' : status;
}

/** "Change status" offers only "Reject", and only while draft, sent or accepted. */
export function statusChanges(shown: string): 'rejected'[] {
  return shown === 'draft' || shown === 'sent' || shown === 'accepted' ? ['rejected'] : [];
}

/** Only a draft or sent quotation is edited; any other opens read-only. */
export function editable(shown: string): boolean {
  return shown === 'draft' || shown === 'sent';
}

/** "Convert to Invoice": a saved quotation, not converted, rejected or expired, for a user who may invoice. */
export function convertible(shown: string, saved: boolean, can: (p: string) => boolean): boolean {
  return (
    saved &&
    shown !== 'converted' &&
    shown !== 'rejected' &&
    shown !== 'expired' &&
    can('sales_invoices.create')
  );
}

/** The number shown: the server's `quotation_id`, else "QT-<id>". */
export function displayNumber(rec: { id?: number | null; quotation_id?: string | null }): string {
  return rec.quotation_id || `QT-${rec.id ?? ''}`;
}

/** Where a conversion lands: the invoice list, or for a walk-in the POS invoice list, on the new invoice. */
export function conversionLanding(
  walkIn: boolean,
  invoiceId: number,
): { name: string; query: { view_id: string } } {
  return {
    name: walkIn ? 'sales-pos-invoices' : 'sales-invoices',
    query: { view_id: String(invoiceId) },
  };
}
