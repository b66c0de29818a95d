// The Payment Methods screen's rules: the form's state and its loading from an account, the
// "Default payment via" choices with their fallback, the "Available in" rows, validation, the
// body sent, and the list's readings (details, credit net, whole rupees).
export type Surface = 'pos' | 'collection' | 'invoice';
export const SURFACES: { key: Surface; label: string }[] = [
  { key: 'pos', label: 'POS' },
  { key: 'collection', label: 'Collections' },
  { key: 'invoice', label: 'Invoices' },
];
const ALL: Surface[] = SURFACES.map((s) => s.key);

export type AccountType = 'cash' | 'credit' | 'bank' | 'upi' | 'wallet';
export interface Handle {
  upi_id: string;
  label: string;
  contexts: Surface[];
}
export interface AccountForm {
  id: number | null;
  name: string;
  type: AccountType | '';
  is_active: boolean;
  bank_name: string;
  account_number: string;
  ifsc_code: string;
  has_cheque_facility: boolean;
  opening_balance: number;
  opening_receivable: number;
  opening_payable: number;
  handles: Handle[];
  rtgs: Surface[];
  cheque: Surface[];
  self: Surface[];
  /** "rtgs", "cheque", "upi:<id>" or "" (none chosen). */
  defaultVia: string;
}

type Rec = Record<string, unknown>;
const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));
const num = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const surfacesOf = (v: unknown): Surface[] =>
  Array.isArray(v) ? ALL.filter((s) => (v as unknown[]).includes(s)) : [...ALL];
/** A list of surfaces as sent: null when it holds all three. */
const sentSurfaces = (list: Surface[]): Surface[] | null =>
  ALL.every((s) => list.includes(s)) ? null : ALL.filter((s) => list.includes(s));

export function newAccountForm(): AccountForm {
  return {
    id: null,
    name: '',
    type: 'bank',
    is_active: true,
    bank_name: '',
    account_number: '',
    ifsc_code: '',
    has_cheque_facility: false,
    opening_balance: 0,
    opening_receivable: 0,
    opening_payable: 0,
    handles: [],
    rtgs: [...ALL],
    cheque: [...ALL],
    self: [...ALL],
    defaultVia: '',
  };
}

export function formFromAccount(a: Rec): AccountForm {
  const contexts = (a.available_contexts ?? {}) as Rec;
  const handles = (Array.isArray(a.upi_ids) ? (a.upi_ids as Rec[]) : []).map((h) => ({
    upi_id: text(h.upi_id),
    label: text(h.label),
    contexts: surfacesOf(h.available_contexts),
  }));
  const mode = text(a.default_transfer_mode);
  const chosen = (Array.isArray(a.upi_ids) ? (a.upi_ids as Rec[]) : []).find((h) => h.is_default);
  return {
    ...newAccountForm(),
    id: (a.id as number) ?? null,
    name: text(a.name),
    type: text(a.type) as AccountType,
    is_active: a.is_active !== false,
    bank_name: text(a.bank_name),
    account_number: text(a.account_number),
    ifsc_code: text(a.ifsc_code),
    has_cheque_facility: !!a.has_cheque_facility,
    opening_balance: num(a.opening_balance),
    opening_receivable: num(a.opening_receivable),
    opening_payable: num(a.opening_payable),
    handles,
    rtgs: surfacesOf(contexts.rtgs),
    cheque: surfacesOf(contexts.cheque),
    self: surfacesOf(contexts.self),
    defaultVia: mode ? mode : chosen ? `upi:${text(chosen.upi_id)}` : '',
  };
}

const filled = (f: AccountForm) => f.handles.filter((h) => h.upi_id.trim() !== '');

/** "Default payment via": RTGS / NEFT, Cheque with the facility, then each non-blank handle. */
export function defaultChoices(f: AccountForm): { value: string; label: string }[] {
  const out = [{ value: 'rtgs', label: 'RTGS / NEFT' }];
  if (f.has_cheque_facility) out.push({ value: 'cheque', label: 'Cheque' });
  for (const h of filled(f)) {
    out.push({ value: `upi:${h.upi_id}`, label: h.label.trim() ? `${h.label} — ${h.upi_id}` : h.upi_id });
  }
  return out;
}

/** The chosen default, or the first choice when it is no longer offered. */
export function effectiveDefault(f: AccountForm): string {
  const choices = defaultChoices(f);
  return choices.some((c) => c.value === f.defaultVia) ? f.defaultVia : choices[0].value;
}

/** "Available in" rows: one per sub-mode for banks, "This method" for UPI and wallet accounts. */
export function availabilityRows(f: AccountForm): { key: string; label: string }[] {
  if (f.type === 'upi' || f.type === 'wallet') return [{ key: 'self', label: 'This method' }];
  if (f.type !== 'bank') return [];
  const rows = [{ key: 'rtgs', label: 'RTGS / NEFT' }];
  if (f.has_cheque_facility) rows.push({ key: 'cheque', label: 'Cheque' });
  for (const h of filled(f)) rows.push({ key: `upi:${h.upi_id}`, label: h.label.trim() || h.upi_id });
  return rows;
}

export function validateAccount(f: AccountForm, isNew: boolean): string[] {
  const errors: string[] = [];
  const system = f.type === 'cash' || f.type === 'credit';
  if (!system && !f.name.trim()) errors.push('Account name is required');
  if (isNew && !f.type) errors.push('Account type is required');
  if (f.type === 'upi' && !(f.handles[0]?.upi_id ?? '').trim()) {
    errors.push('UPI ID is required');
  } else if (f.handles.some((h) => !h.upi_id.trim())) {
    errors.push(f.type === 'wallet' ? 'UPI ID cannot be empty' : 'All UPI ID entries must have a value');
  }
  return errors;
}

export function accountBody(f: AccountForm): Rec {
  if (f.type === 'credit') {
    return {
      name: f.name || 'Credit',
      type: 'credit',
      opening_receivable: f.opening_receivable,
      opening_payable: f.opening_payable,
      is_active: f.is_active,
    };
  }
  if (f.type === 'cash') {
    return {
      name: f.name || 'Cash',
      type: 'cash',
      opening_balance: f.opening_balance,
      is_active: f.is_active,
    };
  }
  const body: Rec = {
    name: f.name,
    type: f.type,
    opening_balance: f.opening_balance,
    is_active: f.is_active,
  };
  const handles = filled(f);
  if (f.type === 'upi' || f.type === 'wallet') {
    body.available_contexts = sentSurfaces(f.self) ? { self: sentSurfaces(f.self) } : null;
    body.upi_ids = handles.map((h) => ({
      upi_id: h.upi_id,
      label: h.label.trim() ? h.label : null,
      is_default: true,
      available_contexts: sentSurfaces(h.contexts),
    }));
    return body;
  }
  const orNull = (v: string) => (v.trim() ? v : null);
  Object.assign(body, {
    bank_name: orNull(f.bank_name),
    account_number: orNull(f.account_number),
    ifsc_code: orNull(f.ifsc_code),
    has_cheque_facility: f.has_cheque_facility,
  });
  const contexts: Rec = {};
  if (sentSurfaces(f.rtgs)) contexts.rtgs = sentSurfaces(f.rtgs);
  if (f.has_cheque_facility && sentSurfaces(f.cheque)) contexts.cheque = sentSurfaces(f.cheque);
  body.available_contexts = Object.keys(contexts).length ? contexts : null;
  const via = f.defaultVia ? effectiveDefault(f) : 'rtgs';
  const handleDefault = via.startsWith('upi:') ? via.slice(4) : null;
  body.default_transfer_mode = handleDefault ? null : via;
  body.upi_ids = handles.map((h) => ({
    upi_id: h.upi_id,
    label: h.label.trim() ? h.label : null,
    is_default: h.upi_id === handleDefault,
    available_contexts: sentSurfaces(h.contexts),
  }));
  return body;
}

/** Whole rupees in the Indian format; negatives prefixed with "-". */
export function wholeRupees(v: unknown): string {
  const n = Math.round(num(v));
  return `${n < 0 ? '-' : ''}₹${Math.abs(n).toLocaleString('en-IN')}`;
}

/** The credit account's net: receivable − payable, labelled by its sign. */
export function creditNet(receivable: unknown, payable: unknown): { net: number; label: string } {
  const net = num(receivable) - num(payable);
  return { net, label: net >= 0 ? 'Net Receivable' : 'Net Payable' };
}

/** The list's "Details" column. */
export function accountDetails(a: Rec): string {
  const type = text(a.type);
  if (type === 'bank') {
    const number = text(a.account_number);
    const parts = [text(a.bank_name), number ? `•••• ${number.slice(-4)}` : ''].filter(Boolean);
    return parts.length ? parts.join(' ') : '—';
  }
  if (type === 'upi' || type === 'wallet') {
    const handles = Array.isArray(a.upi_ids) ? (a.upi_ids as Rec[]) : [];
    if (!handles.length) return '—';
    const first = handles[0];
    const shown = text(first.label) ? `${text(first.label)}: ${text(first.upi_id)}` : text(first.upi_id);
    return handles.length > 1 ? `${shown} +${handles.length - 1} more` : shown;
  }
  return '—';
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** "17 Dec 26" from a calendar date "2026-12-17"; the text itself when it is not one. */
export function shortDate(v: unknown): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(v));
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return text(v);
  return `${m[3]} ${MONTHS[Number(m[2]) - 1]} ${m[1].slice(2)}`;
}

export interface TransactionRow {
  key: string;
  date: string;
  time: string;
  mode: string;
  party: string;
  amountIn: number;
  amountOut: number;
  /** Running balance; null on pending cheques, which are not deducted. */
  balance: number | null;
  pending: boolean;
  /** The window a click opens: the document's or receipt's type and id. */
  opens: { type: string; id: number } | null;
}

// Bill payments (pending cheques among them) open their receipt window too.
const OPENING_TYPES = new Set([
  'SALES_PAYMENT',
  'PURCHASE_PAYMENT',
  'BOUNCE_CHARGE',
  'PAYMENT_RECEIPT',
  'BILL_PAYMENT',
]);

/** The mode badge: "UPI" with a handle label, else "Cheque", else "RTGS / NEFT" on bank accounts. */
export function transactionMode(row: Rec, accountType: string): string {
  if (text(row.upi_label)) return 'UPI';
  if (row.is_cheque) return 'Cheque';
  return accountType === 'bank' ? 'RTGS / NEFT' : '';
}

/** The drawer's rows: pending cheques with the transactions, newest date first, completed rows
 *  before pending ones on a date, the server's order kept otherwise. */
export function transactionRows(answer: Rec | null | undefined, accountType: string): TransactionRow[] {
  const done = (Array.isArray(answer?.data) ? (answer.data as Rec[]) : []).map((r) => ({
    r,
    pending: false,
  }));
  const pending = (Array.isArray(answer?.pending_cheques) ? (answer.pending_cheques as Rec[]) : []).map(
    (r) => ({ r, pending: true }),
  );
  const all = [...done, ...pending].map((x, order) => ({ ...x, order, date: text(x.r.date) }));
  all.sort(
    (a, b) =>
      (a.date < b.date ? 1 : a.date > b.date ? -1 : 0) ||
      Number(a.pending) - Number(b.pending) ||
      a.order - b.order,
  );
  return all.map(({ r, pending: isPending }) => {
    const id = Number(r.reference_id);
    const type = text(r.reference_type);
    const opens =
      OPENING_TYPES.has(text(r.type)) && type && Number.isFinite(id) && id > 0 ? { type, id } : null;
    return {
      key: text(r.id),
      date: shortDate(r.date),
      time: text(r.time),
      mode: transactionMode(r, accountType),
      party: text(r.party_name) || '—',
      amountIn: num(r.amount_in),
      amountOut: num(r.amount_out),
      balance: isPending ? null : num(r.balance),
      pending: isPending,
      opens,
    };
  });
}
