// The Deliveries screen's rules: the list query from its column filters, the party choices, the
// bulk assignment count, and the detail and timeline drawers' readings of a delivery.
import { tenantTimeZone } from '@/shared/dates';
import { SOURCE_TYPES, failedReasonLabel } from '@/shared/deliveries/status';

export type Delivery = Record<string, unknown> & {
  id: number;
  status: string;
  party?: { id: number; name: string; phone?: string | null } | null;
  assigned_to?: { id: number; name: string } | null;
};

export type Presence = '' | 'present' | 'empty';
export const PRESENCE = [
  { value: 'present', label: 'Has value' },
  { value: 'empty', label: 'Empty' },
];
export const PAGE_SIZES = [25, 50, 100, 200];
export const UNASSIGNED = 'unassigned';

export interface DeliveryFilters {
  /** Creation dates, ISO, either end may be empty. */
  dates: [string, string] | null;
  sourceSearch: string;
  order: Presence;
  challan: Presence;
  invoice: Presence;
  parties: number[];
  /** Agent ids, with "unassigned" for deliveries without one. */
  agents: (number | typeof UNASSIGNED)[];
  status: string[];
}

export const emptyFilters = (): DeliveryFilters => ({
  dates: null,
  sourceSearch: '',
  order: '',
  challan: '',
  invoice: '',
  parties: [],
  agents: [],
  status: [],
});

export function anyFilter(f: DeliveryFilters): boolean {
  return Object.keys(listQuery(f, 1, 50)).some((k) => k !== 'page' && k !== 'per_page');
}

/** The list call's query: only filled keys are sent. */
export function listQuery(
  f: DeliveryFilters,
  page: number,
  perPage: number,
): Record<string, string | number> {
  const q: Record<string, string | number> = { page, per_page: perPage };
  const join = (xs: unknown[]) => xs.map(String).join(',');
  if (f.status.length) q.status = join(f.status);
  if (f.parties.length) q.party_ids = join(f.parties);
  if (f.agents.length) q.assigned_to_user_id = join(f.agents);
  if (f.dates?.[0]) q.date_from = f.dates[0];
  if (f.dates?.[1]) q.date_to = f.dates[1];
  if (f.sourceSearch.trim()) q.source_search = f.sourceSearch.trim();
  if (f.order) q.order_present = f.order;
  if (f.challan) q.challan_present = f.challan;
  if (f.invoice) q.invoice_present = f.invoice;
  return q;
}

/** The party filter's choices: the distinct parties of the rows given, by name. */
export function partyChoices(rows: Delivery[]): { id: number; name: string }[] {
  const seen = new Map<number, string>();
  for (const r of rows)
    if (r.party?.id != null && !seen.has(r.party.id)) seen.set(r.party.id, r.party.name ?? '');
  return [...seen].map(([id, name]) => ({ id, name })).sort((a, b) => a.name.localeCompare(b.name));
}

/** The selected deliveries "Assign <n>" would assign: those without an agent. */
export const unassignedOf = (selection: Delivery[]): Delivery[] => selection.filter((d) => !d.assigned_to);

export const sourceKind = (d: Delivery): string =>
  SOURCE_TYPES[String(d.source_type)] ?? String(d.source_type ?? '');
export function sourceNumber(d: Delivery): string {
  const n = d.source_display_id;
  return n ? String(n) : `#${String(d.source_id ?? '')}`;
}

/** The header's failure note, or nothing for a delivery that has not failed. */
export const failureNote = (d: Delivery): string | null =>
  d.status === 'failed' ? ` Failed: ${failedReasonLabel(d.failed_reason)}` : null;

/**
 * A stored stamp (UTC "YYYY-MM-DD HH:MM:SS…") as day, short month, year, hours and minutes in the
 * business's time zone; empty when missing or unreadable.
 */
export function stampText(value: unknown): string {
  if (typeof value !== 'string' || !value) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec(value);
  if (!m) return '';
  const [, y, mo, d, h, mi, s] = m;
  const at = new Date(Date.UTC(+y!, +mo! - 1, +d!, +h!, +mi!, +(s ?? 0)));
  return new Intl.DateTimeFormat('en-IN', {
    day: '2-digit',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    timeZone: tenantTimeZone(),
  }).format(at);
}

const TIMELINE: [string, string][] = [
  ['created_at', 'Created'],
  ['assigned_at', 'Assigned'],
  ['packing_at', 'Packing'],
  ['packed_at', 'Packed'],
  ['dispatched_at', 'Dispatched'],
  ['out_for_delivery_at', 'Out for Delivery'],
  ['delivered_at', 'Delivered'],
  ['failed_at', 'Failed'],
  ['returned_at', 'Returned'],
];

/** One entry per status in order, with the time it was reached (empty when not reached). */
export const timeline = (d: Delivery): { label: string; at: string }[] =>
  TIMELINE.map(([key, label]) => ({ label, at: stampText(d[key]) }));
