// "Create Delivery": the documents a delivery can be raised from, found by number or party, and
// the body sent for it.
import type { NewDelivery } from './deliveriesApi';

export type SourceType = 'sales_invoice' | 'sales_order' | 'store_order';

export const SOURCE_CHOICES: { value: NewDelivery['source_type']; label: string }[] = [
  { value: 'sales_invoice', label: 'Sales Invoice' },
  { value: 'sales_order', label: 'Sales Order' },
];

/** The list searched for each kind of document. */
export const SEARCH_PATH: Record<SourceType, string> = {
  sales_invoice: 'sales/invoices',
  sales_order: 'sales/orders',
  store_order: 'store/online-orders',
};
export const SEARCH_MIN = 2;

/** A document a delivery can be linked to, as the search shows it. */
export interface Linkable {
  id: number;
  number: string;
  partyId: number | null;
  partyName: string;
  fulfilment: string | null;
}

type Row = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' && v ? v : null);

export function linkable(r: Row): Linkable {
  const party = (r.customer ?? r.party) as Row | null | undefined;
  const partyId = r.customer_id ?? r.party_id ?? party?.id;
  return {
    id: Number(r.id),
    number: text(r.invoice_id) ?? text(r.order_id) ?? text(r.reference_id) ?? `#${String(r.id)}`,
    partyId: partyId == null ? null : Number(partyId),
    partyName: text(party?.name) ?? text(r.customer_name) ?? text(r.party_name) ?? '—',
    fulfilment: text(r.dispatch_type) ?? text(r.fulfillment_type),
  };
}

export const isStorePickup = (d: Linkable | null): boolean => d?.fulfilment === 'store_pickup';

export interface DeliveryForm {
  source_type: NewDelivery['source_type'] | null;
  document: Linkable | null;
  dispatch_mode: NewDelivery['dispatch_mode'];
  route_id: number | null;
  assigned_to_user_id: number | null;
  address: string;
  notes: string;
}

export const emptyForm = (): DeliveryForm => ({
  source_type: null,
  document: null,
  dispatch_mode: null,
  route_id: null,
  assigned_to_user_id: null,
  address: '',
  notes: '',
});

/** The body, or null while source type, document or party is missing. */
export function deliveryBody(f: DeliveryForm): NewDelivery | null {
  if (!f.source_type || !f.document || f.document.partyId === null) return null;
  return {
    source_type: f.source_type,
    source_id: f.document.id,
    party_id: f.document.partyId,
    dispatch_mode: f.dispatch_mode,
    address: f.address.trim() || null,
    notes: f.notes.trim() || null,
    route_id: f.route_id,
    assigned_to_user_id: f.assigned_to_user_id,
  };
}
