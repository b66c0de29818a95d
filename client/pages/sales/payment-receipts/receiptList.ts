// The payment receipts list: its place in the shared list conventions, the approval switch, the
// source cell and which actions a row offers.
import type { DocListOptions } from '@/shared/lists/useDocumentList';

export const RECEIPTS_LIST: DocListOptions = {
  resource: 'sales/payment-receipts',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  searchKey: 'invoice_id_search',
  mirrorSearch: false,
  extras: [
    { key: 'approval_status', empty: 'approved', alwaysSent: true },
    { key: 'source_ref_search', typed: true },
    { key: 'cheque_status', list: true },
  ],
  optionsPath: 'sales/payment-receipts/options',
  loadFailed: 'Failed to fetch payment receipts',
};

export const APPROVALS = [
  { value: 'approved', label: 'Approved' },
  { value: 'pending', label: 'Pending' },
  { value: 'rejected', label: 'Rejected' },
  { value: 'all', label: 'All statuses' },
];
export const CHEQUE_STATES = [
  { value: 'pending', label: 'Pending' },
  { value: 'cleared', label: 'Cleared' },
  { value: 'bounced', label: 'Bounced' },
];

type Row = Record<string, unknown>;

/** The tag beside the number when the receipt is not approved. */
export function approvalTag(r: Row): { label: string; tone: 'warning' | 'danger' } | null {
  const s = String(r.approval_status ?? 'approved');
  if (s === 'pending') return { label: 'Pending', tone: 'warning' };
  if (s === 'rejected') return { label: 'Rejected', tone: 'danger' };
  return null;
}

export interface SourceCell {
  kind: 'link' | 'auto' | 'standalone';
  text: string;
  /** The document window's type for the link. */
  type?: 'POS' | 'SALES_INVOICE';
  id?: number;
}

/** The "Source" cell: a link to the known source invoice, the reference alone, or "Standalone". */
export function sourceCell(r: Row): SourceCell {
  const ref = String(r.source_ref ?? '');
  if (!ref) return { kind: 'standalone', text: 'Standalone' };
  const source = r.source_invoice as { id?: number } | null | undefined;
  if (source?.id)
    return { kind: 'link', text: ref, type: ref.startsWith('POS/') ? 'POS' : 'SALES_INVOICE', id: source.id };
  return { kind: 'auto', text: ref };
}

export type ReceiptAction = 'edit' | 'clear' | 'bounce' | 'lock' | 'delete';

/** What a row offers besides "View", print and share. */
export function receiptActions(r: Row, can: (permission: string) => boolean): ReceiptAction[] {
  const out: ReceiptAction[] = [];
  const deleted = !!r.deleted_at;
  const linked = !!r.source_ref;
  const cheque = r.is_cheque === true;
  const status = String(r.cheque_status ?? '');
  if (!deleted && !linked && !(cheque && status !== 'pending') && can('payment_receipts.edit'))
    out.push('edit');
  if (!deleted && cheque && status === 'pending') out.push('clear', 'bounce');
  if (!deleted && linked) out.push('lock');
  else if (!deleted && can('payment_receipts.delete')) out.push('delete');
  return out;
}
