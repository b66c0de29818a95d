// The quotations list: its place in the shared list conventions (no deleted switches, no address
// mirror), the status switch and badges, the expiry rule, which actions a row offers, and the
// "Convert to Invoice" dialog's defaults and body.
import type { DocListOptions } from '@/shared/lists/useDocumentList';
import type { PaymentChoice } from '@/shared/paymentChoice';

export const QUOTATIONS_LIST: DocListOptions = {
  resource: 'sales/quotations',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  deletedSwitches: false,
  mirror: false,
  extras: [{ key: 'status' }],
  optionsPath: 'sales/quotations/options',
  loadFailed: 'Failed to load quotations',
};

export const STATUS_SWITCH = [
  { value: '', label: 'All' },
  { value: 'draft', label: 'Draft' },
  { value: 'rejected', label: 'Rejected' },
  { value: 'expired', label: 'Expired' },
  { value: 'converted', label: 'Converted' },
];

/** Clicking the active choice of the status switch returns to "All". */
export const switchStatus = (current: unknown, clicked: string) => (clicked === current ? '' : clicked);

export const STATUS_BADGES: Record<
  string,
  { label: string; tone: 'info' | 'primary' | 'success' | 'danger' | 'warning' }
> = {
  draft: { label: 'Draft', tone: 'info' },
  sent: { label: 'Sent', tone: 'primary' },
  accepted: { label: 'Accepted', tone: 'success' },
  rejected: { label: 'Rejected', tone: 'danger' },
  expired: { label: 'Expired', tone: 'warning' },
  converted: { label: 'Converted', tone: 'success' },
};

type Row = Record<string, unknown>;
const status = (q: Row) => String(q.status ?? '');

/**
 * Expired: past its valid-until day (`today` is the local calendar day; the day itself is still
 * valid) or stored so, and never once converted.
 */
export function isExpired(q: Row, today: string): boolean {
  if (status(q) === 'converted') return false;
  if (status(q) === 'expired') return true;
  const until = typeof q.valid_until === 'string' ? q.valid_until.slice(0, 10) : '';
  return until !== '' && until < today;
}

/** The number shown: the server's `quotation_id`, else "#<id>". */
export const quoteNumber = (q: Row) => String(q.quotation_id || `#${String(q.id ?? '')}`);

/** The customer cell: the customer, or the walk-in's name ("Walk-in" when empty). */
export function customerCell(q: Row): { name: string; phone: string; walkIn: boolean } {
  const customer = q.customer as { name?: string; phone?: string } | null | undefined;
  if (q.customer_id && customer?.name) return { name: customer.name, phone: '', walkIn: false };
  return { name: String(q.customer_name || 'Walk-in'), phone: String(q.customer_phone ?? ''), walkIn: true };
}

export type QuotationAction = 'edit' | 'view' | 'convert' | 'view-invoice' | 'delete';

/** What a row offers besides print and share; "delete" shows disabled on a converted one. */
export function quotationActions(q: Row, can: (p: string) => boolean, today: string): QuotationAction[] {
  const s = status(q);
  const out: QuotationAction[] = [
    (s === 'draft' || s === 'sent') && can('quotations.edit') ? 'edit' : 'view',
  ];
  if (s !== 'converted' && s !== 'rejected' && !isExpired(q, today) && can('sales_invoices.create'))
    out.push('convert');
  if (s === 'converted') out.push('view-invoice');
  if (can('quotations.delete')) out.push('delete');
  return out;
}

/** The window and list the converted invoice opens in. */
export function convertedInvoice(
  q: Row,
): { type: 'POS' | 'SALES_INVOICE'; route: string; id: number } | null {
  const id = Number(q.converted_invoice_id);
  if (!Number.isInteger(id) || id <= 0) return null;
  return q.converted_invoice_type === 'POS'
    ? { type: 'POS', route: 'sales-pos-invoices', id }
    : { type: 'SALES_INVOICE', route: 'sales-invoices', id };
}

/**
 * The conversion's preselected payment: the first credit choice for a quotation with a customer,
 * the first cash choice for a walk-in (whose choices hold no credit account).
 */
export function defaultConvertChoice(choices: PaymentChoice[], walkIn: boolean): PaymentChoice | null {
  return choices.find((c) => c.type === (walkIn ? 'cash' : 'credit')) ?? null;
}

/** The transport details a conversion may carry onto its invoice. */
export interface ConvertTransport {
  vehicle_number?: string;
  transport_mode?: string | null;
  lr_number?: string;
  lr_date?: string | null;
  dispatch_date?: string | null;
  order_no?: string;
  challan_no?: string;
  distance_km?: number | null;
}

/** The convert call's body: the cheque flag, reference and transport details only when given. */
export function convertBody(
  invoiceDate: string,
  choice: PaymentChoice | null,
  reference: string,
  transport: ConvertTransport = {},
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    invoice_date: invoiceDate,
    payment_method_id: choice?.payment_method_id ?? null,
    bank_account_upi_id: choice?.upi_id ?? null,
  };
  for (const [key, value] of Object.entries(transport)) {
    const v = typeof value === 'string' ? value.trim() : value;
    if (v !== '' && v !== null && v !== undefined) body[key] = v;
  }
  if (choice?.is_cheque) body.is_cheque = true;
  if (reference.trim() && choice && choice.type !== 'cash' && choice.type !== 'credit')
    body.reference_no = reference.trim();
  return body;
}
