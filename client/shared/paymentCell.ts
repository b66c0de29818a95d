// The "Payment" and "Mode" cells of every document list: from the document's payment
// transactions, or from the document's own account, UPI id, cheque flag and cheque status.
import { lastFour } from './txnDocument';
import { chequeStatus, receiptModeKey, type StatusTone } from './txnReceipt';

type Doc = Record<string, unknown>;

/** One payment as the cells read it: the transaction, or the document itself when it has none. */
function payments(doc: Doc): Doc[] {
  const list = Array.isArray(doc.payment_transactions) ? (doc.payment_transactions as Doc[]) : [];
  if (list.length) return list;
  return doc.payment_method ? [doc] : [];
}

/** The name form: "<account> ···1234" per payment, joined by ", "; "—" when none. */
export function paymentNames(doc: Doc): string {
  const names = payments(doc).map((p) => {
    const m = (p.payment_method ?? {}) as Doc;
    return `${String(m.name ?? '')}${lastFour(m.account_number || p.payment_method_upi_id)}`.trim();
  });
  return names.filter(Boolean).join(', ') || '—';
}

export interface PaymentModeCell {
  mode: string;
  status: { label: string; tone: StatusTone } | null;
}

/** The mode form: the badge key per payment ("CHEQUE", "UPI" for a bank paid by UPI, else the type) and the cheque status. */
export function paymentModes(doc: Doc): PaymentModeCell[] {
  return payments(doc).map((p) => ({ mode: receiptModeKey(p), status: chequeStatus(p) }));
}
