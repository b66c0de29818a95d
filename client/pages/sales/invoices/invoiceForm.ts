// The sales invoice editor's rules as plain functions: the form and its defaults, validation with
// the screen's texts, the body sent to the server, the invoice-date window, the default payment
// account, which buttons a state offers, loading, copying and resetting the form, and the readings
// of the guards (stock in base units, the credit limit, the balance text). The page only wires them.
import { invoiceTotals, type CatalogueEntry, type InvoiceTotals } from '@/shared/documentFigures';
import { withTax, type DocumentLine } from '@/shared/documents/lines';
import { formatCurrency, round2 } from '@/shared/money';

export type FormLine = DocumentLine;

export interface InvoiceForm {
  customer_id: number | null;
  customer_name: string;
  customer_phone: string;
  warehouse_id: number | null;
  invoice_date: string; // YYYY-MM-DD
  due_date: string | null;
  email: string;
  narration: string;
  dispatch_type: 'store_pickup' | 'delivery' | null;
  fare: number;
  discount_type: 'percent' | 'flat';
  discount_value: number | null;
  round_off: number | string;
  payment_method_id: number | null;
  is_cheque: boolean;
  bank_account_upi_id: string | null;
  reference_no: string;
  receipt_amount: number | null;
  receipt_payment_method_id: number | null;
  receipt_is_cheque: boolean;
  receipt_bank_account_upi_id: string | null;
  receipt_reference_no: string;
  sales_order_id: number | null;
  copied_from_id: number | null;
  tcs_section: string | null;
  tcs_rate: number | null;
  tcs_amount: number | null;
  is_export: boolean;
  export_type: 'WPAY' | 'WOPAY' | null;
  port_code: string;
  shipping_bill_no: string;
  shipping_bill_date: string | null;
  items: FormLine[];
}

export function newForm(today: string, warehouseId: number | null): InvoiceForm {
  return {
    customer_id: null,
    customer_name: '',
    customer_phone: '',
    warehouse_id: warehouseId,
    invoice_date: today,
    due_date: null,
    email: '',
    narration: '',
    dispatch_type: 'store_pickup',
    fare: 0,
    discount_type: 'percent',
    discount_value: null,
    round_off: 0,
    payment_method_id: null,
    is_cheque: false,
    bank_account_upi_id: null,
    reference_no: '',
    receipt_amount: null,
    receipt_payment_method_id: null,
    receipt_is_cheque: false,
    receipt_bank_account_upi_id: null,
    receipt_reference_no: '',
    sales_order_id: null,
    copied_from_id: null,
    tcs_section: null,
    tcs_rate: null,
    tcs_amount: null,
    is_export: false,
    export_type: null,
    port_code: '',
    shipping_bill_no: '',
    shipping_bill_date: null,
    items: [],
  };
}

/** The totals panel's figures for the form as it stands. */
export function formTotals(form: InvoiceForm, interState: boolean): InvoiceTotals {
  return invoiceTotals({
    lines: form.items,
    discount_type: form.discount_type,
    discount_value: form.discount_value,
    fare: form.fare,
    round_off: form.round_off,
    is_export: form.is_export,
    export_type: form.export_type,
    interState,
  });
}

export type FieldErrors = Record<string, string>;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const below0 = (x: unknown): boolean => x !== null && x !== undefined && x !== '' && Number(x) < 0;

/** Errors by field path (`items.<i>.quantity`), the first message per path. */
export function validate(form: InvoiceForm, totals: InvoiceTotals): FieldErrors {
  const errors: FieldErrors = {};
  const add = (path: string, message: string): void => {
    if (!(path in errors)) errors[path] = message;
  };
  if (!form.customer_id) {
    if (form.customer_name.trim().length > 150) add('customer_name', 'Name may have at most 150 characters');
    if (form.customer_phone.trim().length > 15)
      add('customer_phone', 'Mobile may have at most 15 characters');
  }
  if (!form.warehouse_id) add('warehouse_id', 'Warehouse is required');
  if (!form.invoice_date) add('invoice_date', 'Invoice date is required');
  if (!form.payment_method_id) add('payment_method_id', 'Payment method is required');
  const email = form.email.trim();
  if (email && (!EMAIL.test(email) || email.length > 255)) add('email', 'Invalid email address');
  if (totals.subtotal < 0) add('sales_value', 'Sales value must be positive');
  if (below0(form.fare)) add('fare', 'Fare must be positive');
  if (totals.roundedTotal < 0) add('bill_amount', 'Bill amount must be positive');
  if (below0(form.discount_value)) add('discount_value', 'Discount must be positive');
  if (below0(form.receipt_amount)) add('receipt_amount', 'Receipt amount must be positive');
  if (form.is_export && form.port_code.length > 10)
    add('port_code', 'Port code may have at most 10 characters');
  if (form.is_export && form.shipping_bill_no.length > 30)
    add('shipping_bill_no', 'Shipping bill number may have at most 30 characters');
  if (form.items.length === 0) add('items', 'At least one item is required');
  form.items.forEach((l, i) => {
    if (!l.item_id) add(`items.${i}.item_id`, 'Item is required');
    if (!l.unit_id) add(`items.${i}.unit_id`, 'Unit is required');
    if (!(Number(l.quantity) >= 0.01)) add(`items.${i}.quantity`, 'Quantity must be greater than 0');
    if (!(Number(l.unit_price) >= 0)) add(`items.${i}.unit_price`, 'Unit price must be positive');
  });
  if (form.due_date && form.invoice_date && form.due_date < form.invoice_date)
    add('due_date', 'Due date must be after or equal to invoice date');
  return errors;
}

const orNull = (s: string | null | undefined): string | null => {
  const t = (s ?? '').trim();
  return t ? t : null;
};

/** The body of POST "sales/invoices" and PUT "sales/invoices/<id>". */
export function invoiceBody(
  form: InvoiceForm,
  totals: InvoiceTotals,
  canDiscount: boolean,
): Record<string, unknown> {
  const walkIn = !form.customer_id;
  const discount = canDiscount && form.discount_value !== null && String(form.discount_value) !== '';
  return {
    customer_id: form.customer_id,
    customer_name: walkIn ? orNull(form.customer_name) : null,
    customer_phone: walkIn ? orNull(form.customer_phone) : null,
    warehouse_id: form.warehouse_id,
    invoice_date: form.invoice_date || null,
    due_date: form.due_date || null,
    narration: orNull(form.narration),
    dispatch_type: form.dispatch_type,
    sales_value: totals.subtotal,
    fare: Number(form.fare) ? round2(form.fare) : null,
    round_off: round2(form.round_off),
    tax_amount: totals.taxAmount,
    bill_amount: totals.roundedTotal,
    discount_type: discount ? form.discount_type : null,
    discount_value: discount ? Number(form.discount_value) : null,
    ...paymentBody(form),
    sales_order_id: form.sales_order_id,
    copied_from_id: form.copied_from_id,
    tcs_section: orNull(form.tcs_section),
    tcs_rate: form.tcs_rate,
    tcs_amount: form.tcs_amount,
    is_export: form.is_export,
    export_type: form.is_export ? form.export_type : null,
    port_code: form.is_export ? orNull(form.port_code) : null,
    shipping_bill_no: form.is_export ? orNull(form.shipping_bill_no) : null,
    shipping_bill_date: form.is_export ? form.shipping_bill_date : null,
    items: form.items.map((l) => ({
      item_id: l.item_id,
      unit_id: l.unit_id,
      quantity: l.quantity,
      unit_price: l.unit_price,
      conversion_rate: l.conversion_rate || null,
      tax_id: l.tax_id,
    })),
  };
}

/** The payment part, also the whole body of POST "sales/invoices/<id>/finalize". */
export function paymentBody(form: InvoiceForm): Record<string, unknown> {
  return {
    receipt_amount: Number(form.receipt_amount) ? round2(form.receipt_amount) : null,
    payment_method_id: form.payment_method_id,
    is_cheque: form.is_cheque,
    bank_account_upi_id: form.bank_account_upi_id,
    reference_no: orNull(form.reference_no),
    receipt_payment_method_id: form.receipt_payment_method_id,
    receipt_is_cheque: form.receipt_is_cheque,
    receipt_bank_account_upi_id: form.receipt_bank_account_upi_id,
    receipt_reference_no: orNull(form.receipt_reference_no),
  };
}

export interface DateWindowUser {
  is_owner: boolean;
  back_date_limit: number | null;
  future_date_limit: number | null;
}

/**
 * The invoice dates the user may pick: from the start of today − back limit to the end of today
 * + future limit; no bound on a side without a limit, none at all for the owner.
 */
export function dateWindow(user: DateWindowUser, now: Date): { min: Date | null; max: Date | null } {
  if (user.is_owner) return { min: null, max: null };
  const day = (offset: number, end: boolean): Date => {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
    if (end) d.setHours(23, 59, 59, 999);
    return d;
  };
  return {
    min: user.back_date_limit == null ? null : day(-user.back_date_limit, false),
    max: user.future_date_limit == null ? null : day(user.future_date_limit, true),
  };
}

export function dateAllowed(date: Date, window: { min: Date | null; max: Date | null }): boolean {
  return !(window.min && date < window.min) && !(window.max && date > window.max);
}

export interface AccountChoice {
  id: number;
  is_active?: boolean;
  default_contexts?: string[] | null;
  default_transfer_mode?: string | null;
}

/** The default account of a form: the first active one marked for the context, else the first active one. */
export function defaultAccount(
  accounts: AccountChoice[],
  context: string,
): { payment_method_id: number; is_cheque: boolean } | null {
  const active = accounts.filter((a) => a.is_active !== false);
  const chosen = active.find((a) => a.default_contexts?.includes(context)) ?? active[0];
  return chosen
    ? { payment_method_id: chosen.id, is_cheque: chosen.default_transfer_mode === 'cheque' }
    : null;
}

export type InvoiceState = 'new' | 'draft' | 'active';
export type InvoiceAction = 'saveDraft' | 'save' | 'updateDraft' | 'finalize' | 'update';

/** The buttons a state offers the user, in screen order. */
export function actionsFor(state: InvoiceState, can: (p: string) => boolean): InvoiceAction[] {
  const out: InvoiceAction[] = [];
  if (state === 'new') {
    if (can('sales_invoices.create')) out.push('saveDraft', 'save');
  } else if (state === 'draft') {
    if (can('sales_invoices.edit')) out.push('updateDraft');
    if (can('sales_invoices.create')) out.push('finalize');
  } else if (can('sales_invoices.edit')) {
    out.push('update');
  }
  return out;
}

/** What Ctrl/Cmd+S runs in each state. */
export function shortcutAction(state: InvoiceState): InvoiceAction {
  return state === 'active' ? 'update' : state === 'draft' ? 'finalize' : 'save';
}

// ---- loading, copying and resetting ----

/** A stored invoice as "sales/invoices/<id>" and its copy data answer it (the members the editor reads). */
export interface StoredInvoice {
  id?: number;
  invoice_id?: string | null;
  status?: string | null;
  customer_id?: number | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  warehouse_id?: number | null;
  invoice_date?: string | null;
  due_date?: string | null;
  email?: string | null;
  narration?: string | null;
  dispatch_type?: InvoiceForm['dispatch_type'];
  fare?: number | null;
  discount_type?: InvoiceForm['discount_type'] | null;
  discount_value?: number | null;
  round_off?: number | null;
  payment_method_id?: number | null;
  is_cheque?: boolean | null;
  bank_account_upi_id?: string | null;
  reference_no?: string | null;
  receipt_amount?: number | null;
  receipt_payment_method_id?: number | null;
  receipt_is_cheque?: boolean | null;
  receipt_bank_account_upi_id?: string | null;
  receipt_reference_no?: string | null;
  sales_order_id?: number | null;
  tcs_section?: string | null;
  tcs_rate?: number | null;
  tcs_amount?: number | null;
  is_export?: boolean | null;
  export_type?: InvoiceForm['export_type'];
  port_code?: string | null;
  shipping_bill_no?: string | null;
  shipping_bill_date?: string | null;
  eway_bill_number?: string | null;
  eway_bill_expiry?: string | null;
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

/** Stored lines as grid lines: absolute quantities, numeric ids, taxes worked out for their items. */
export function linesFromStored(
  items: StoredInvoice['items'],
  catalogue: Map<number, CatalogueEntry>,
  newKey: () => string,
): FormLine[] {
  return (items ?? []).map((l) => {
    const item = catalogue.get(Number(l.item_id));
    return withTax(
      {
        key: newKey(),
        item_id: Number(l.item_id),
        unit_id: idOrNull(l.unit_id),
        quantity: Math.abs(Number(l.quantity) || 0),
        unit_price: Number(l.unit_price) || 0,
        conversion_rate: Number(l.conversion_rate) || 1,
        tax_id: idOrNull(l.tax_id),
        tax_rate: 0,
        tax_amount: 0,
        is_tax_inclusive: false,
        mrp: item?.mrp ?? null,
      },
      item,
    );
  });
}

/** The form of an invoice opened for editing; its round-off starts from the stored one. */
export function formFromStored(rec: StoredInvoice, lines: FormLine[]): InvoiceForm {
  const f = newForm(text(rec.invoice_date), idOrNull(rec.warehouse_id));
  return {
    ...f,
    customer_id: idOrNull(rec.customer_id),
    customer_name: rec.customer_id ? '' : text(rec.customer_name),
    customer_phone: rec.customer_id ? '' : text(rec.customer_phone),
    due_date: rec.due_date || null,
    email: text(rec.email),
    narration: text(rec.narration),
    dispatch_type: rec.dispatch_type ?? null,
    fare: Number(rec.fare) || 0,
    discount_type: rec.discount_type ?? 'percent',
    discount_value: rec.discount_value ?? null,
    round_off: Number(rec.round_off) || 0,
    payment_method_id: idOrNull(rec.payment_method_id),
    is_cheque: !!rec.is_cheque,
    bank_account_upi_id: rec.bank_account_upi_id ?? null,
    reference_no: text(rec.reference_no),
    receipt_amount: rec.receipt_amount ?? null,
    receipt_payment_method_id: idOrNull(rec.receipt_payment_method_id),
    receipt_is_cheque: !!rec.receipt_is_cheque,
    receipt_bank_account_upi_id: rec.receipt_bank_account_upi_id ?? null,
    receipt_reference_no: text(rec.receipt_reference_no),
    sales_order_id: idOrNull(rec.sales_order_id),
    tcs_section: rec.tcs_section ?? null,
    tcs_rate: rec.tcs_rate ?? null,
    tcs_amount: rec.tcs_amount ?? null,
    is_export: !!rec.is_export,
    export_type: rec.export_type ?? null,
    port_code: text(rec.port_code),
    shipping_bill_no: text(rec.shipping_bill_no),
    shipping_bill_date: rec.shipping_bill_date ?? null,
    items: lines,
  };
}

/**
 * A new invoice copied from another: its party, warehouse, dates, remarks, fulfilment, fare,
 * discount and payment account (no cheque, UPI id or money received), no TCS, its lines.
 */
export function formFromCopy(rec: StoredInvoice, sourceId: number, lines: FormLine[]): InvoiceForm {
  const loaded = formFromStored(rec, lines);
  const f = newForm(loaded.invoice_date, loaded.warehouse_id);
  return {
    ...f,
    customer_id: loaded.customer_id,
    customer_name: loaded.customer_name,
    customer_phone: loaded.customer_phone,
    due_date: loaded.due_date,
    email: loaded.email,
    narration: loaded.narration,
    dispatch_type: loaded.dispatch_type,
    fare: loaded.fare,
    discount_type: loaded.discount_type,
    discount_value: loaded.discount_value,
    payment_method_id: loaded.payment_method_id,
    copied_from_id: sourceId,
    items: lines,
  };
}

/** The next invoice after a save: empty, on the first warehouse, keeping the payment account. */
export function formAfterSave(form: InvoiceForm, today: string, warehouseId: number | null): InvoiceForm {
  return {
    ...newForm(today, warehouseId),
    payment_method_id: form.payment_method_id,
    is_cheque: form.is_cheque,
    bank_account_upi_id: form.bank_account_upi_id,
  };
}

export function stateOf(rec: StoredInvoice): InvoiceState {
  return rec.status === 'draft' ? 'draft' : 'active';
}

/** Stock asked of the warehouse by the lines, in base units (a box of 12 asks for 12). */
export function stockRequest(lines: FormLine[]): { item_id: number | null; quantity: number }[] {
  return lines.map((l) => ({
    item_id: l.item_id,
    quantity: (Number(l.quantity) || 0) * (Number(l.conversion_rate) || 1),
  }));
}

/** A party's credit limit for the guard: a limit of 0 or none means no limit. */
export function creditLimitOf(limit: unknown): number | null {
  const n = Number(limit);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The text beside "Customer": the balance and which way it runs. */
export function balanceText(
  balance: number | null,
  exceeded: boolean,
): { text: string; tone: 'danger' | 'warning' | 'success' | '' } | null {
  if (balance === null) return null;
  const amount = formatCurrency(Math.abs(balance));
  if (balance > 0) return { text: ` Bal: ${amount} · Receivable`, tone: exceeded ? 'danger' : 'warning' };
  if (balance < 0) return { text: ` Bal: ${amount} · Advance`, tone: 'success' };
  return { text: ` Bal: ${amount}`, tone: '' };
}

/** The picker's choice for the form's payment fields: the exact way of paying, else the account's first. */
export function choiceOf<C extends { payment_method_id: number; is_cheque: boolean; upi_id: string | null }>(
  form: Pick<InvoiceForm, 'payment_method_id' | 'is_cheque' | 'bank_account_upi_id'>,
  choices: C[],
): C | null {
  const same = choices.filter((c) => c.payment_method_id === form.payment_method_id);
  return (
    same.find(
      (c) => c.is_cheque === form.is_cheque && (c.upi_id ?? null) === (form.bank_account_upi_id ?? null),
    ) ??
    same[0] ??
    null
  );
}

// ---- the optional blocks and notices ----

/** The TCS block starts open when any of its fields holds something. */
export function tcsOpen(form: Pick<InvoiceForm, 'tcs_section' | 'tcs_rate' | 'tcs_amount'>): boolean {
  return !!(form.tcs_section ?? '').trim() || form.tcs_rate != null || form.tcs_amount != null;
}

/** "Generate E-way Bill" is offered from the threshold up. */
export function ewayOffered(roundedTotal: number, threshold: number | null | undefined): boolean {
  return threshold != null && Number.isFinite(Number(threshold)) && roundedTotal >= Number(threshold);
}

/** The E-way Bill line of a loaded invoice: its number and, when known, " · Expires <d MMM yyyy>". */
export function ewayLine(
  number: string | null | undefined,
  expiry: string | null | undefined,
): string | null {
  if (!number) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(expiry ?? '');
  if (!m) return number;
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  return `${number} · Expires ${Number(m[3])} ${months[Number(m[2]) - 1]} ${m[1]}`;
}

/** One row of the "Copy from Invoice" search. */
export function copyRowLabel(row: {
  id: number;
  invoice_id?: string | null;
  customer?: { name?: string | null } | null;
  customer_name?: string | null;
  bill_amount?: number | string | null;
}): string {
  const party = row.customer?.name || row.customer_name || 'Walk-in';
  return `${row.invoice_id || `#${row.id}`} · ${party} · ${formatCurrency(Number(row.bill_amount) || 0)}`;
}

/**
 * The warehouse's stock as this invoice may use it: a posted invoice being edited already took its
 * own lines out, so they count as available again (the server checks the same way).
 */
export function stockForEdit(
  stock: Map<number, { current_stock: number; threshold_qty: number | null }>,
  ownLines: FormLine[],
): Map<number, { current_stock: number; threshold_qty: number | null }> {
  if (!ownLines.length) return stock;
  const out = new Map(stock);
  for (const { item_id, quantity } of stockRequest(ownLines)) {
    const s = item_id === null ? undefined : out.get(item_id);
    if (s && item_id !== null) out.set(item_id, { ...s, current_stock: s.current_stock + quantity });
  }
  return out;
}
