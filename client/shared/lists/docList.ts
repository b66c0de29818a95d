// The conventions every document list shares, as pure functions: the filter state, what the page
// address mirrors and reads back, what the server is asked, the row numbers and the totals panel.

export const PAGE_SIZES = [50, 100, 200] as const;
/** Typed text reloads the list at the latest this long after the last keystroke. */
export const SEARCH_QUIET_MS = 500;

/** A list-specific filter beyond the common ones ("delivery_status", "source"). */
export interface ExtraFilter {
  /** Sent under this key (comma-joined when a list) and mirrored under it when `mirror`. */
  key: string;
  /** The value that means "no filter" (a switch's default); never sent or mirrored. */
  empty?: string;
  /** Kept in the page address. */
  mirror?: boolean;
  /** Typed text: reloads after the quiet time instead of at once. */
  typed?: boolean;
  /** Sent even at its default (the receipts' approval switch). */
  alwaysSent?: boolean;
  /** Several choices (a multi-select), comma-joined. */
  list?: boolean;
}

export interface DocListConfig {
  /** The resource listed ("sales/invoices"). */
  resource: string;
  /** Query key of the chosen parties ("customer_ids", "vendor_ids"). */
  partyKey: string;
  /** How the address carries the parties: the first one as `party_id`, or all under a key. */
  partyAddress: 'party_id' | 'party_ids' | 'vendor_ids';
  /** Query key of the number search; the address mirrors it only as `search`. */
  searchKey?: string;
  /** The receipts list keeps its number search out of the address. */
  mirrorSearch?: boolean;
  /** The quotations list has no deleted switches. */
  deletedSwitches?: boolean;
  /** The quotations list has no address mirror. */
  mirror?: boolean;
  perPage?: number;
  extras?: ExtraFilter[];
}

export interface DocListFilters {
  search: string;
  partyIds: number[];
  warehouseIds: number[];
  paymentMethodIds: number[];
  createdBy: number[];
  dateFrom: string | null;
  dateTo: string | null;
  showDeleted: boolean;
  onlyDeleted: boolean;
  /** Values of the list's extra filters by key: text, or a list of choices. */
  extra: Record<string, string | (string | number)[]>;
}

const extraEmpty = (e: ExtraFilter) => e.empty ?? '';

export function emptyFilters(config: DocListConfig): DocListFilters {
  const extra: DocListFilters['extra'] = {};
  for (const e of config.extras ?? []) extra[e.key] = e.list ? [] : extraEmpty(e);
  return {
    search: '',
    partyIds: [],
    warehouseIds: [],
    paymentMethodIds: [],
    createdBy: [],
    dateFrom: null,
    dateTo: null,
    showDeleted: false,
    onlyDeleted: false,
    extra,
  };
}

type Query = Record<string, unknown>;
const text = (v: unknown): string =>
  typeof v === 'string' ? v : Array.isArray(v) && typeof v[0] === 'string' ? v[0] : '';
const isDate = (v: string) => /^\d{4}-\d{2}-\d{2}$/.test(v);
const ids = (v: string) =>
  v
    .split(',')
    .filter((x) => x.trim() !== '')
    .map(Number)
    .filter((n) => Number.isInteger(n) && n >= 0);
const joined = (v: string | (string | number)[]) => (Array.isArray(v) ? v.join(',') : v.trim());
const extraSet = (e: ExtraFilter, v: string | (string | number)[] | undefined) =>
  v !== undefined && joined(v) !== '' && joined(v) !== extraEmpty(e);

/** The page number the address names (1 when none or nonsense). */
export function pageFromQuery(q: Query): number {
  const page = Number(text(q.page));
  return Number.isInteger(page) && page > 1 ? page : 1;
}

/** Filters read back from the address when the list opens. */
export function fromQuery(config: DocListConfig, q: Query): DocListFilters {
  const f = emptyFilters(config);
  if (config.mirror === false) return f;
  if (config.mirrorSearch !== false) f.search = text(q.search);
  f.partyIds = ids(text(q[config.partyAddress]));
  if (config.partyAddress === 'party_id') f.partyIds = f.partyIds.slice(0, 1);
  if (isDate(text(q.date_from))) f.dateFrom = text(q.date_from);
  if (isDate(text(q.date_to)) && f.dateFrom) f.dateTo = text(q.date_to);
  if (config.deletedSwitches !== false) {
    f.onlyDeleted = text(q.only_deleted) === '1';
    f.showDeleted = !f.onlyDeleted && text(q.show_deleted) === '1';
  }
  for (const e of config.extras ?? []) {
    if (e.mirror && text(q[e.key]) !== '') {
      const empty = f.extra[e.key];
      f.extra[e.key] = Array.isArray(empty) ? text(q[e.key]).split(',') : text(q[e.key]);
    }
  }
  return f;
}

/** The address for the filters and page: only what is set, `page` only above 1. */
export function toQuery(config: DocListConfig, f: DocListFilters, page: number): Record<string, string> {
  const q: Record<string, string> = {};
  if (config.mirror === false) return q;
  if (f.partyIds.length)
    q[config.partyAddress] =
      config.partyAddress === 'party_id' ? String(f.partyIds[0]) : f.partyIds.join(',');
  if (config.mirrorSearch !== false && f.search.trim()) q.search = f.search.trim();
  if (f.dateFrom) q.date_from = f.dateFrom;
  if (f.dateFrom && f.dateTo) q.date_to = f.dateTo;
  if (f.showDeleted) q.show_deleted = '1';
  if (f.onlyDeleted) q.only_deleted = '1';
  for (const e of config.extras ?? []) {
    if (e.mirror && extraSet(e, f.extra[e.key])) q[e.key] = joined(f.extra[e.key]);
  }
  if (page > 1) q.page = String(page);
  return q;
}

/** What the server is asked: only filled keys, lists comma-joined, a start-only range as `date_from`. */
export function listParams(
  config: DocListConfig,
  f: DocListFilters,
  page: number,
  perPage: number,
): Record<string, string | number> {
  const p: Record<string, string | number> = { page, per_page: perPage };
  if (f.partyIds.length) p[config.partyKey] = f.partyIds.join(',');
  if (f.warehouseIds.length) p.warehouse_ids = f.warehouseIds.join(',');
  if (f.paymentMethodIds.length) p.payment_method_ids = f.paymentMethodIds.join(',');
  if (f.createdBy.length) p.created_by = f.createdBy.join(',');
  if (f.search.trim()) p[config.searchKey ?? 'search'] = f.search.trim();
  if (f.dateFrom) p.date_from = f.dateFrom;
  if (f.dateFrom && f.dateTo) p.date_to = f.dateTo;
  if (f.showDeleted) p.show_deleted = 1;
  if (f.onlyDeleted) p.only_deleted = 1;
  for (const e of config.extras ?? []) {
    const v = f.extra[e.key];
    if (extraSet(e, v) || (e.alwaysSent && v !== undefined)) p[e.key] = joined(v);
  }
  return p;
}

/** Whether any filter differs from its default ("Clear Filters" shows). */
export function filtering(config: DocListConfig, f: DocListFilters): boolean {
  const base = emptyFilters(config);
  return JSON.stringify({ ...f, search: f.search.trim() }) !== JSON.stringify(base);
}

/** Turning one deleted switch on turns the other off. */
export function setDeletedSwitch(f: DocListFilters, which: 'showDeleted' | 'onlyDeleted', on: boolean): void {
  f[which] = on;
  if (on) f[which === 'showDeleted' ? 'onlyDeleted' : 'showDeleted'] = false;
}

/** "SN": (page − 1) × rows per page + position + 1. */
export const serialNumber = (page: number, perPage: number, index: number) =>
  (Math.max(1, page) - 1) * perPage + index + 1;

export interface Aggregate {
  bill_amount?: number | string | null;
  by_payment_method?: {
    id: number | null;
    type: string | null;
    name: string | null;
    total: number;
    count: number;
  }[];
}

export interface AggregateLine {
  key: string;
  /** The account's type for its badge, else null and the name is shown. */
  type: string | null;
  name: string;
  total: number;
  count: string;
}

const txns = (n: number) => `${n} ${n === 1 ? 'txn' : 'txns'}`;

/** The totals panel: one line per payment account, then the grand total. */
export function aggregateLines(agg: Aggregate | null | undefined): AggregateLine[] {
  return (agg?.by_payment_method ?? []).map((m, i) => ({
    key: `${m.id ?? 'none'}-${i}`,
    type: m.type || null,
    name: m.name ?? '—',
    total: Number(m.total) || 0,
    count: txns(Number(m.count) || 0),
  }));
}

/** The period total: the answer's aggregate, else the page's own sum. */
export function periodTotal(agg: Aggregate | null | undefined, rows: Record<string, unknown>[]): number {
  if (agg && agg.bill_amount !== undefined && agg.bill_amount !== null) return Number(agg.bill_amount) || 0;
  return Math.round(rows.reduce((s, r) => s + (Number(r.bill_amount) || 0), 0) * 100) / 100;
}
