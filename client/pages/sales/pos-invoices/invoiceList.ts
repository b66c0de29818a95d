// The POS invoices list: its place in the shared list conventions, the status it shows and the
// customer cell.
import type { DocListOptions } from '@/shared/lists/useDocumentList';

export const POS_LIST: DocListOptions = {
  resource: 'sales/pos-invoices',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  extras: [{ key: 'customer_name_search', typed: true }],
  optionsPath: 'sales/pos-invoices/options',
  loadFailed: 'Failed to fetch POS invoices',
};

export interface InvoiceRow {
  id: number;
  invoice_id: string | null;
  source_quotation_id?: number | null;
  invoice_date: string;
  customer?: { name?: string | null; phone?: string | null } | null;
  customer_id?: number | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  warehouse?: { name?: string } | null;
  bill_amount: number;
  payment_method?: { name?: string; type?: string } | null;
  payment_transactions?: { amount: number; payment_method?: { name?: string } | null }[];
  deleted_at?: string | null;
  cancelled_at?: string | null;
  created_by_name?: string | null;
}

export function statusOf(r: InvoiceRow): 'Deleted' | 'Cancelled' | 'Completed' {
  if (r.deleted_at) return 'Deleted';
  if (r.cancelled_at) return 'Cancelled';
  return 'Completed';
}

export function customerText(r: InvoiceRow): string {
  if (r.customer_id && r.customer?.name) return r.customer.name;
  const walk = [r.customer_name, r.customer_phone].filter((x) => x && String(x).trim()).join(' · ');
  return walk ? `Walk-in · ${walk}` : 'Walk-in';
}
