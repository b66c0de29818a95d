// The sales invoices list: its place in the shared list conventions, the delivery and source
// switches, the row's tags and which actions a row offers.
import { dispatchStatusLabel } from '@/shared/deliveries/status';
import type { DocListOptions } from '@/shared/lists/useDocumentList';

export const SALES_INVOICES_LIST: DocListOptions = {
  resource: 'sales/invoices',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  extras: [
    { key: 'delivery_status', mirror: true, list: true },
    { key: 'source', empty: 'all' },
    { key: 'dispatch_type' },
  ],
  optionsPath: 'sales/invoices/options',
  loadFailed: 'Failed to fetch sales invoices',
};

export const DELIVERY_SWITCH = [
  { value: '', label: 'All' },
  { value: 'awaiting_dispatch', label: 'Awaiting Dispatch' },
  { value: 'dispatched', label: 'Dispatched' },
  { value: 'out_for_delivery', label: 'Out for Delivery' },
  { value: 'delivered', label: 'Delivered' },
];
export const DELIVERY_STATES = [
  ...DELIVERY_SWITCH.slice(1),
  { value: 'failed', label: 'Failed' },
  { value: 'returned', label: 'Returned' },
];
export const SOURCES = [
  { value: 'all', label: 'All Sources' },
  { value: 'direct', label: 'Direct' },
  { value: 'quotation', label: 'From Quotation' },
  { value: 'order', label: 'From Order' },
];
export const FULFILLMENTS = [
  { value: 'store_pickup', label: 'Store Pickup' },
  { value: 'delivery', label: 'Delivery' },
];

const label = (list: { value: string; label: string }[], v: unknown) =>
  list.find((x) => x.value === v)?.label ?? (v ? String(v) : '—');
export const deliveryLabel = (v: unknown) => (v ? dispatchStatusLabel(v) : '—');
export const fulfillmentLabel = (v: unknown) => label(FULFILLMENTS, v);

/** The delivery switch shows a single chosen state; several chosen in the column read as none. */
export function deliverySwitchValue(chosen: unknown): string {
  return Array.isArray(chosen) && chosen.length === 1 ? String(chosen[0]) : '';
}

type Row = Record<string, unknown>;
export const isDraft = (r: Row) => String(r.status ?? '').toLowerCase() === 'draft' || r.draft === true;

/** The source tag of the "Invoice #" cell, or null for a direct invoice. */
export function sourceTag(r: Row): string | null {
  if (r.source_quotation_id) return 'From Quotation';
  if (r.sales_order_id) return 'From Sales Order';
  return null;
}

export type InvoiceAction = 'view' | 'edit-draft' | 'edit' | 'finalize' | 'copy' | 'delete';

/** The actions of a row for a user with these permissions; "Delete" never on a deleted row. */
export function rowActions(r: Row, can: (permission: string) => boolean): InvoiceAction[] {
  const out: InvoiceAction[] = ['view'];
  const draft = isDraft(r);
  if (can('sales_invoices.edit') && !r.deleted_at) out.push(draft ? 'edit-draft' : 'edit');
  if (draft && can('sales_invoices.create') && !r.deleted_at) out.push('finalize');
  out.push('copy');
  if (can('sales_invoices.delete') && !r.deleted_at) out.push('delete');
  return out;
}

export const ACTION_LABELS: Record<InvoiceAction, string> = {
  view: 'View Details',
  'edit-draft': 'Edit Draft',
  edit: 'Edit Invoice',
  finalize: 'Finalize Draft',
  copy: 'Copy as New Invoice',
  delete: 'Delete',
};
