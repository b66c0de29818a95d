// The document window's reading of a stored trade document: its type table, the shared items
// table with its footer, the round-off it shows, and the side panel's fields.
export type TxnType =
  | 'SALES_INVOICE'
  | 'POS'
  | 'PURCHASE_INVOICE'
  | 'SALES_RETURN'
  | 'PURCHASE_RETURN'
  | 'CREDIT_NOTE'
  | 'DEBIT_NOTE';

export interface TxnTypeInfo {
  title: string;
  partyLabel: string;
  dateLabel: string;
  printType: string;
  path: string;
  isNote: boolean;
}

export const TXN_TYPES: Record<TxnType, TxnTypeInfo> = {
  SALES_INVOICE: {
    title: 'Sales Invoice',
    partyLabel: 'Customer',
    dateLabel: 'Invoice Date',
    printType: 'invoice',
    path: 'sales/invoices',
    isNote: false,
  },
  POS: {
    title: 'POS Invoice',
    partyLabel: 'Customer',
    dateLabel: 'Invoice Date',
    printType: 'pos-receipt',
    path: 'sales/pos-invoices',
    isNote: false,
  },
  PURCHASE_INVOICE: {
    title: 'Purchase Invoice',
    partyLabel: 'Vendor',
    dateLabel: 'Invoice Date',
    printType: 'purchase-bill',
    path: 'purchase/invoices',
    isNote: false,
  },
  SALES_RETURN: {
    title: 'Sales Return',
    partyLabel: 'Customer',
    dateLabel: 'Return Date',
    printType: 'sales-return',
    path: 'sales/returns',
    isNote: false,
  },
  PURCHASE_RETURN: {
    title: 'Purchase Return',
    partyLabel: 'Vendor',
    dateLabel: 'Return Date',
    printType: 'purchase-return',
    path: 'purchase/returns',
    isNote: false,
  },
  CREDIT_NOTE: {
    title: 'Credit Note',
    partyLabel: 'Customer',
    dateLabel: 'Date',
    printType: 'credit-note',
    path: 'sales/credit-notes',
    isNote: true,
  },
  DEBIT_NOTE: {
    title: 'Debit Note',
    partyLabel: 'Vendor',
    dateLabel: 'Date',
    printType: 'debit-note',
    path: 'purchase/debit-notes',
    isNote: true,
  },
};

export const txnTypeInfo = (type: string): TxnTypeInfo | null => TXN_TYPES[type as TxnType] ?? null;

const FAMILY_TYPES: Record<string, TxnType> = {
  'sales/invoices': 'SALES_INVOICE',
  'sales/pos-invoices': 'POS',
  'purchase/invoices': 'PURCHASE_INVOICE',
  'sales/returns': 'SALES_RETURN',
  'purchase/returns': 'PURCHASE_RETURN',
};

/** The window type of a stock-ledger row's document, or null for rows that open nothing. */
export const txnTypeOfFamily = (family: unknown): TxnType | null =>
  FAMILY_TYPES[String(family ?? '')] ?? null;

type Doc = Record<string, unknown>;
const num = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const first = (doc: Doc, keys: string[]) => {
  for (const k of keys) {
    const v = doc[k];
    if (v !== null && v !== undefined && v !== '') return v;
  }
  return null;
};
const lines = (doc: Doc): Doc[] => (Array.isArray(doc.items) ? (doc.items as Doc[]) : []);
const round2 = (n: number) => Math.round(n * 100) / 100;

export interface ItemsTableRow {
  name: string;
  quantity: number;
  unit: string;
  price: number;
  taxText: string;
  tax: number | null;
  amount: number;
}
export interface ItemsTable {
  rows: ItemsTableRow[];
  subtotal: number;
  discount: number;
  tax: number;
  fare: number;
  roundOff: number;
  grandTotal: number;
  paid: number;
  balanceDue: number;
}

/** One line: value = |quantity × price| − |discount| (not below 0), its tax, and its amount. */
function lineRow(l: Doc): ItemsTableRow {
  const quantity = num(l.quantity);
  const price = num(l.unit_price ?? l.price);
  const value = Math.max(0, Math.abs(quantity * price) - Math.abs(num(l.discount_amount)));
  const hasRate = l.tax_rate !== null && l.tax_rate !== undefined && l.tax_rate !== '';
  const rate = num(l.tax_rate);
  const inclusive = l.is_tax_inclusive === true;
  const tax = hasRate ? (inclusive ? value - value / (1 + rate / 100) : (value * rate) / 100) : null;
  const item = (l.item ?? {}) as Doc;
  const unit = (l.unit ?? {}) as Doc;
  return {
    name: String(l.item_name ?? item.name ?? ''),
    quantity,
    unit: String(unit.symbol ?? unit.name ?? l.unit_name ?? ''),
    price,
    taxText: hasRate ? `${rate}% ${inclusive ? 'Incl.' : 'Excl.'}` : '—',
    tax: tax === null ? null : round2(tax),
    amount: round2(value + (tax !== null && !inclusive ? tax : 0)),
  };
}

/**
 * The round-off shown: the stored one when not 0; else, with lines, the bill less the lines
 * (exclusive tax on, signed by quantity) and the fare, when between 0.01 and 1.
 */
export function shownRoundOff(doc: Doc): number {
  const stored = num(doc.round_off);
  if (stored !== 0) return stored;
  const ls = lines(doc);
  if (!ls.length) return 0;
  const sum = ls.reduce((total, l) => {
    const q = num(l.quantity);
    const base = q * num(l.unit_price ?? l.price);
    const rate = num(l.tax_rate);
    const exclusive = rate && l.is_tax_inclusive !== true ? (Math.abs(base) * rate) / 100 : 0;
    return total + base + (q >= 0 ? exclusive : -exclusive);
  }, 0);
  const r = round2(num(doc.bill_amount) - Math.abs(sum) - Math.abs(num(doc.fare)));
  return Math.abs(r) >= 0.01 && Math.abs(r) < 1 ? r : 0;
}

export function itemsTable(doc: Doc): ItemsTable {
  const rows = lines(doc).map(lineRow);
  const ls = lines(doc);
  const grandTotal = num(doc.bill_amount);
  const paid = num(doc.receipt_amount);
  return {
    rows,
    subtotal: round2(ls.reduce((s, l) => s + Math.abs(num(l.quantity) * num(l.unit_price ?? l.price)), 0)),
    discount: round2(ls.reduce((s, l) => s + Math.abs(num(l.discount_amount)), 0)),
    tax: round2(rows.reduce((s, r) => s + (r.tax ?? 0), 0)),
    fare: num(doc.fare),
    roundOff: shownRoundOff(doc),
    grandTotal,
    paid,
    balanceDue: paid < grandTotal ? round2(grandTotal - paid) : 0,
  };
}

const named = (v: unknown) => (v && typeof v === 'object' ? String((v as Doc).name ?? '') : '');

export interface SidePanel {
  party: string;
  warehouse: string;
  date: unknown;
  dueDate: unknown;
  createdBy: string;
  createdAt: unknown;
  note: string;
}

export function sidePanel(doc: Doc): SidePanel {
  return {
    party:
      named(doc.vendor) ||
      named(doc.customer) ||
      named(doc.party) ||
      String(doc.customer_name ?? '') ||
      'Walk-in',
    warehouse: named(doc.warehouse) || String(doc.warehouse_name ?? '') || '—',
    date: first(doc, ['invoice_date', 'debit_note_date', 'payment_date', 'transaction_date', 'date']),
    dueDate: doc.due_date ?? null,
    createdBy: String(doc.created_by_name ?? '') || '—',
    createdAt: doc.created_at ?? null,
    note: String(first(doc, ['narration', 'remarks']) ?? ''),
  };
}

export const documentNumber = (doc: Doc) => String(first(doc, ['invoice_id', 'debit_note_id']) ?? '');

/** " ···1234": the last four characters of an account number (or UPI id). */
export const lastFour = (v: unknown) => (v ? ` ···${String(v).slice(-4)}` : '');
