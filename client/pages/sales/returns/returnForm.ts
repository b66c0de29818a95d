// The sales return editor's rules: the form, lines loaded from an invoice (locked but for their
// quantity, never above what is returnable) or entered freely, the figures, validation and the
// body sent. The page loads, wires and saves; everything it decides is here.
import {
  returnLinePrice,
  salesReturnTotals,
  discountPerUnit,
  type CatalogueEntry,
  type SimpleTotals,
} from '@/shared/documentFigures';
import { withTax, type DocumentLine } from '@/shared/documents/lines';
import { formatCurrency } from '@/shared/money';

export interface ReturnLine extends DocumentLine {
  item_name: string | null;
  /** Set on a line loaded from the invoice: only its quantity may change, up to `max_quantity`. */
  locked: boolean;
  max_quantity: number | null;
  discount_per_unit: number;
}

export interface ReturnForm {
  invoice_id: number | null;
  customer_id: number | null;
  warehouse_id: number | null;
  return_date: string;
  due_date: string | null;
  payment_method_id: number | null;
  is_cheque: boolean;
  bank_account_upi_id: string | null;
  reference_no: string;
  narration: string;
  transporter_id: number | null;
  round_off: number;
  items: ReturnLine[];
}

export type FieldErrors = Record<string, string>;

export const LOADED_NOTE =
  "Items loaded from invoice — edit quantities or remove items you don't want to return.";

export function newForm(today: string, warehouseId: number | null): ReturnForm {
  return {
    invoice_id: null,
    customer_id: null,
    warehouse_id: warehouseId,
    return_date: today,
    due_date: null,
    payment_method_id: null,
    is_cheque: false,
    bank_account_upi_id: null,
    reference_no: '',
    narration: '',
    transporter_id: null,
    round_off: 0,
    items: [],
  };
}

// ---- returnable invoices and their lines ----

export interface ReturnableInvoice {
  id: number;
  invoice_id: string | null;
  invoice_date: string | null;
  warehouse_id?: number | null;
  bill_amount: number | string | null;
  returnable_amount: number | string | null;
}

/** An option of the invoice picker: its number and date, and what is left to return. */
export function returnableLabel(inv: ReturnableInvoice): string {
  const number = inv.invoice_id || `#${inv.id}`;
  const date = inv.invoice_date ? ` · ${String(inv.invoice_date).slice(0, 10)}` : '';
  return `${number}${date} · Returnable: ${formatCurrency(inv.returnable_amount)}`;
}

export interface InvoiceItem {
  item_id: number;
  item_name?: string | null;
  item?: { name?: string | null } | null;
  unit_id: number | null;
  quantity: number | string;
  max_quantity?: number | string | null;
  unit_price: number | string;
  conversion_rate?: number | string | null;
  tax_id?: number | null;
  tax_rate?: number | string | null;
  is_tax_inclusive?: boolean | null;
  discount_amount?: number | string | null;
}

/**
 * The invoice's lines as the return starts: each at what is still returnable (the invoiced
 * quantity when the server does not say), its price, tax and discount per unit as invoiced.
 */
export function linesFromInvoice(
  items: InvoiceItem[],
  catalogue: Map<number, CatalogueEntry>,
  newKey: () => string,
): ReturnLine[] {
  return items.map((l) => {
    const invoiced = Math.abs(Number(l.quantity) || 0);
    const max = l.max_quantity == null ? invoiced : Math.max(0, Number(l.max_quantity) || 0);
    const entry = catalogue.get(Number(l.item_id));
    return {
      key: newKey(),
      item_id: Number(l.item_id),
      item_name: l.item_name ?? l.item?.name ?? entry?.name ?? null,
      unit_id: l.unit_id == null ? null : Number(l.unit_id),
      quantity: max,
      max_quantity: max,
      unit_price: Number(l.unit_price) || 0,
      conversion_rate: Number(l.conversion_rate) || 1,
      tax_id: l.tax_id ?? null,
      tax_rate: Number(l.tax_rate) || 0,
      tax_amount: 0,
      is_tax_inclusive: !!l.is_tax_inclusive,
      mrp: entry?.mrp ?? null,
      locked: true,
      discount_per_unit: discountPerUnit(Number(l.discount_amount) || 0, invoiced),
    };
  });
}

/** A line entered freely: the grid's line with the return's own fields. */
export function freeLine(line: DocumentLine, item: CatalogueEntry | undefined): ReturnLine {
  return {
    ...line,
    item_name: item?.name ?? null,
    locked: false,
    max_quantity: null,
    discount_per_unit: 0,
  };
}

/** Prices a new free line for the return (see returnLinePrice). */
export const returnPricing = returnLinePrice;

/**
 * A line after an edit in the grid. A loaded line keeps everything from the invoice but its
 * quantity, held between 0 and what is returnable; a free line takes the edit as it is.
 */
export function changedLine(
  before: ReturnLine,
  after: DocumentLine,
  item: CatalogueEntry | undefined,
): ReturnLine {
  if (!before.locked) return withTax({ ...before, ...after }, item);
  const asked = Math.max(0, Number(after.quantity) || 0);
  const quantity = before.max_quantity == null ? asked : Math.min(asked, before.max_quantity);
  return { ...before, quantity };
}

// ---- figures, validation, body ----

export function returnTotals(form: Pick<ReturnForm, 'items'>): SimpleTotals {
  return salesReturnTotals(form.items);
}

export function validate(form: ReturnForm): FieldErrors {
  const e: FieldErrors = {};
  if (form.invoice_id === null && (form.customer_id === null || form.warehouse_id === null))
    e.customer_id = 'Either select an invoice or provide customer and warehouse';
  if (!form.return_date) e.return_date = 'Return date is required';
  if (form.payment_method_id === null) e.payment_method_id = 'Payment method is required';
  if (form.due_date && form.return_date && form.due_date < form.return_date)
    e.due_date = 'Due date must be after or equal to return date';
  if (!form.items.length) e.items = 'At least one item is required';
  else if (!form.items.some((l) => Number(l.quantity) > 0))
    e.items = 'Enter return quantity for at least one item';
  return e;
}

const textOrNull = (s: string): string | null => (s.trim() ? s.trim() : null);

/** The body of POST "sales/returns": lines with a quantity only, the invoice or customer and warehouse. */
export function returnBody(form: ReturnForm, totals: SimpleTotals): Record<string, unknown> {
  const body: Record<string, unknown> = {
    return_date: form.return_date,
    due_date: form.due_date || null,
    payment_method_id: form.payment_method_id,
    is_cheque: form.is_cheque,
    bank_account_upi_id: form.bank_account_upi_id,
    reference_no: textOrNull(form.reference_no),
    narration: textOrNull(form.narration),
    transporter_id: form.transporter_id,
    items: form.items
      .filter((l) => Number(l.quantity) > 0)
      .map((l) => ({
        item_id: l.item_id,
        unit_id: l.unit_id,
        quantity: Number(l.quantity),
        unit_price: l.unit_price,
        conversion_rate: l.conversion_rate,
        tax_id: l.tax_id,
      })),
    round_off: totals.roundOff,
  };
  if (form.invoice_id !== null) body.invoice_id = form.invoice_id;
  else Object.assign(body, { customer_id: form.customer_id, warehouse_id: form.warehouse_id });
  return body;
}

// ---- a saved return, shown read-only ----

export interface StoredReturn {
  id: number;
  invoice_id?: string | null;
  return_date?: string | null;
  invoice_date?: string | null;
  due_date?: string | null;
  sales_invoice_id?: number | null;
  sales_invoice_number?: string | null;
  customer_id?: number | null;
  customer?: { name?: string | null } | null;
  warehouse_id?: number | null;
  payment_method_id?: number | null;
  is_cheque?: boolean | null;
  bank_account_upi_id?: string | null;
  reference_no?: string | null;
  narration?: string | null;
  transporter_id?: number | null;
  round_off?: number | string | null;
  approval_status?: string | null;
  items?: (InvoiceItem & { discount_per_unit?: number | string | null })[];
}

export function formFromStored(
  rec: StoredReturn,
  catalogue: Map<number, CatalogueEntry>,
  newKey: () => string,
): ReturnForm {
  const lines = (rec.items ?? []).map((l) => {
    const entry = catalogue.get(Number(l.item_id));
    return {
      key: newKey(),
      item_id: Number(l.item_id),
      item_name: l.item_name ?? l.item?.name ?? entry?.name ?? null,
      unit_id: l.unit_id == null ? null : Number(l.unit_id),
      quantity: Math.abs(Number(l.quantity) || 0),
      max_quantity: null,
      unit_price: Number(l.unit_price) || 0,
      conversion_rate: Number(l.conversion_rate) || 1,
      tax_id: l.tax_id ?? null,
      tax_rate: Number(l.tax_rate) || 0,
      tax_amount: 0,
      is_tax_inclusive: !!l.is_tax_inclusive,
      mrp: entry?.mrp ?? null,
      locked: true,
      discount_per_unit: Number(l.discount_per_unit) || 0,
    };
  });
  return {
    ...newForm(String(rec.return_date ?? rec.invoice_date ?? '').slice(0, 10), rec.warehouse_id ?? null),
    invoice_id: rec.sales_invoice_id ?? null,
    customer_id: rec.customer_id ?? null,
    due_date: rec.due_date ?? null,
    payment_method_id: rec.payment_method_id ?? null,
    is_cheque: !!rec.is_cheque,
    bank_account_upi_id: rec.bank_account_upi_id ?? null,
    reference_no: rec.reference_no ?? '',
    narration: rec.narration ?? '',
    transporter_id: rec.transporter_id ?? null,
    round_off: Number(rec.round_off) || 0,
    items: lines,
  };
}

/** What the form keeps after a save: the date, the payment account and the first warehouse. */
export function formAfterSave(form: ReturnForm, today: string, warehouseId: number | null): ReturnForm {
  return {
    ...newForm(today, warehouseId),
    payment_method_id: form.payment_method_id,
    is_cheque: form.is_cheque,
    bank_account_upi_id: form.bank_account_upi_id,
  };
}
