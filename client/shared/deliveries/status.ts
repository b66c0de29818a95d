// Delivery states: labels and badge tones, the forward moves and one-step reverts, and the order
// progress labels the order and invoice lists show. One copy for every screen that shows a
// delivery or an order's way out.

export type DeliveryStatus =
  | 'pending'
  | 'assigned'
  | 'packing'
  | 'packed'
  | 'dispatched'
  | 'out_for_delivery'
  | 'delivered'
  | 'failed'
  | 'returned';

export type Tone = 'warning' | 'info' | 'neutral' | 'success' | 'danger';

export const DELIVERY_STATUSES: { value: DeliveryStatus; label: string; tone: Tone }[] = [
  { value: 'pending', label: 'Pending', tone: 'warning' },
  { value: 'assigned', label: 'Assigned', tone: 'info' },
  { value: 'packing', label: 'Packing', tone: 'neutral' },
  { value: 'packed', label: 'Packed', tone: 'neutral' },
  { value: 'dispatched', label: 'Dispatched', tone: 'info' },
  { value: 'out_for_delivery', label: 'Out for Delivery', tone: 'warning' },
  { value: 'delivered', label: 'Delivered', tone: 'success' },
  { value: 'failed', label: 'Failed', tone: 'danger' },
  { value: 'returned', label: 'Returned', tone: 'neutral' },
];

export const FORWARD: Record<DeliveryStatus, DeliveryStatus[]> = {
  pending: ['assigned'],
  assigned: ['packing', 'dispatched'],
  packing: ['packed'],
  packed: ['dispatched'],
  dispatched: ['out_for_delivery', 'delivered', 'failed'],
  out_for_delivery: ['delivered', 'failed'],
  delivered: [],
  failed: ['returned', 'assigned'],
  returned: [],
};

export const REVERT: Partial<Record<DeliveryStatus, DeliveryStatus>> = {
  packing: 'assigned',
  packed: 'packing',
  dispatched: 'packed',
  out_for_delivery: 'dispatched',
  delivered: 'out_for_delivery',
  returned: 'failed',
};

const known = (s: unknown): s is DeliveryStatus => DELIVERY_STATUSES.some((x) => x.value === s);

export function statusLabel(s: unknown): string {
  return DELIVERY_STATUSES.find((x) => x.value === s)?.label ?? humanize(s);
}

export function statusTone(s: unknown): Tone {
  return DELIVERY_STATUSES.find((x) => x.value === s)?.tone ?? 'neutral';
}

export const forwardMoves = (s: unknown): DeliveryStatus[] => (known(s) ? FORWARD[s] : []);
export const revertOf = (s: unknown): DeliveryStatus | null => (known(s) ? (REVERT[s] ?? null) : null);

/**
 * The list's inline status choice: the current status, its forward moves, then its revert; a move to
 * "failed" is never offered (a failure needs a reason, given in the detail drawer). A failed row
 * still shows its own status. Fewer than two entries: disabled.
 */
export function inlineChoices(s: unknown): DeliveryStatus[] {
  if (!known(s)) return [];
  const back = revertOf(s);
  return [s, ...[...forwardMoves(s), ...(back ? [back] : [])].filter((x) => x !== 'failed')];
}

/** The detail drawer's "Move Status": forward moves except "assigned" (the agent field assigns). */
export const drawerMoves = (s: unknown): DeliveryStatus[] => forwardMoves(s).filter((x) => x !== 'assigned');

/** The Deliveries list's status filter offers these only. */
export const STATUS_FILTER: DeliveryStatus[] = [
  'dispatched',
  'out_for_delivery',
  'delivered',
  'failed',
  'returned',
];

export const SOURCE_TYPES: Record<string, string> = {
  sales_invoice: 'Invoice',
  sales_order: 'Order',
  store_order: 'Store',
  delivery_challan: 'Delivery Note',
};

/** Short failure reasons of a delivery (the drawer's choice and header). */
export const FAILED_REASONS = [
  { value: 'not_home', label: 'Not Home' },
  { value: 'wrong_address', label: 'Wrong Address' },
  { value: 'refused', label: 'Refused' },
  { value: 'other', label: 'Other' },
];
export const failedReasonLabel = (r: unknown): string =>
  FAILED_REASONS.find((x) => x.value === r)?.label ?? humanize(r);

function humanize(v: unknown): string {
  const s = String(v ?? '').replace(/_/g, ' ');
  return s ? s[0]!.toUpperCase() + s.slice(1) : '';
}

// Order progress as the order and invoice lists show it.
const ORDER_STATUS: Record<string, string> = {
  pending: 'Pending',
  processing: 'Processing',
  completed: 'Completed',
  returned: 'Returned',
  cancelled: 'Cancelled',
};
const DISPATCH_STATUS: Record<string, string> = {
  awaiting_dispatch: 'Awaiting Dispatch',
  dispatched: 'Dispatched',
  out_for_delivery: 'Out for Delivery',
  delivered: 'Delivered',
  failed: 'Failed',
  returned: 'Returned',
};
const ORDER_FAILURE: Record<string, string> = {
  not_home: 'Customer not home',
  wrong_address: 'Wrong address',
  refused: 'Customer refused',
  other: 'Other',
};

export const orderStatusLabel = (s: unknown): string => ORDER_STATUS[String(s)] ?? 'Pending';
export const dispatchStatusLabel = (s: unknown): string => DISPATCH_STATUS[String(s)] ?? humanize(s);
export const orderFailureLabel = (r: unknown): string =>
  ORDER_FAILURE[String(r)] ?? String(r ?? '').replace(/_/g, ' ');
