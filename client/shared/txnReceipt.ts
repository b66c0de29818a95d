// The receipt window's reading of a stored payment receipt or bill payment: its type table, the
// mode and cheque status it shows, and the bank / UPI block.
export interface ReceiptTypeInfo {
  title: string;
  partyLabel: string;
  printType: string;
  path: string;
}

const RECEIPT: ReceiptTypeInfo = {
  title: 'Payment Receipt',
  partyLabel: 'Customer',
  printType: 'payment-receipt',
  path: 'sales/payment-receipts',
};
const BILL_PAYMENT: ReceiptTypeInfo = {
  title: 'Bill Payment',
  partyLabel: 'Vendor',
  printType: 'purchase-bill-receipt',
  path: 'purchase/bill-payments',
};

export const RECEIPT_TYPES: Record<string, ReceiptTypeInfo> = {
  SALES_PAYMENT: RECEIPT,
  PAYMENT_RECEIPT: RECEIPT,
  PURCHASE_PAYMENT: BILL_PAYMENT,
  BILL_PAYMENT: BILL_PAYMENT,
  BOUNCE_CHARGE: BILL_PAYMENT,
};

export const receiptTypeInfo = (type: string): ReceiptTypeInfo | null => RECEIPT_TYPES[type] ?? null;

type Doc = Record<string, unknown>;
const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** The payment-mode badge key: "CHEQUE", "UPI" for a bank account paid through a handle, else the type. */
export function receiptModeKey(doc: Doc): string {
  const method = (doc.payment_method ?? {}) as Doc;
  if (doc.is_cheque) return 'CHEQUE';
  if (text(method.type) === 'bank' && text(doc.payment_method_upi_id)) return 'UPI';
  return text(method.type);
}

export type StatusTone = 'warning' | 'success' | 'danger';
const STATUS: Record<string, { label: string; tone: StatusTone }> = {
  pending: { label: 'Pending', tone: 'warning' },
  cleared: { label: 'Cleared', tone: 'success' },
  bounced: { label: 'Bounced', tone: 'danger' },
};

/** The cheque status with its colour; null when the payment is not a cheque. */
export function chequeStatus(doc: Doc): { label: string; tone: StatusTone } | null {
  if (!doc.is_cheque) return null;
  const s = text(doc.cheque_status).toLowerCase();
  return STATUS[s] ?? { label: s || '—', tone: 'warning' };
}

/** The "Bank / UPI Account" block, when the account has a number or handles; else null. */
export function accountBlock(doc: Doc): { bank: string; account: string; upi: string } | null {
  const method = (doc.payment_method ?? {}) as Doc;
  const handles = Array.isArray(method.upi_ids) ? (method.upi_ids as Doc[]) : [];
  const number = text(method.account_number);
  if (!number && !handles.length) return null;
  const chosen = text(doc.payment_method_upi_id);
  const handle = handles.find((h) => text(h.upi_id) === chosen);
  return {
    bank: text(method.bank_name) || '—',
    account: number ? `···${number.slice(-4)}` : '—',
    upi: chosen ? text(handle?.label) || chosen : '—',
  };
}

/** "Payment Date" is shown only when it is not the receipt's own date. */
export function separatePaymentDate(doc: Doc): string | null {
  const paid = text(doc.payment_date).slice(0, 10);
  return paid && paid !== text(doc.date).slice(0, 10) ? paid : null;
}
