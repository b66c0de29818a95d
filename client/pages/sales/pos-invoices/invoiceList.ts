// The POS invoices list: its filters, how they sit in the page address and what is sent.

export interface InvoiceFilters {
  search: string;
  /** Customer ids; 0 stands for walk-in sales. */
  customerIds: number[];
  walkinSearch: string;
  warehouseIds: number[];
  dateFrom: string | null;
  dateTo: string | null;
  showDeleted: boolean;
  onlyDeleted: boolean;
  page: number;
  perPage: number;
}

export const emptyFilters = (): InvoiceFilters => ({
  search: '',
  customerIds: [],
  walkinSearch: '',
  warehouseIds: [],
  dateFrom: null,
  dateTo: null,
  showDeleted: false,
  onlyDeleted: false,
  page: 1,
  perPage: 100,
});

type Query = Record<string, unknown>;
const text = (v: unknown): string =>
  typeof v === 'string' ? v : Array.isArray(v) && typeof v[0] === 'string' ? v[0] : '';
const isDate = (v: string) => /^\d{4}-\d{2}-\d{2}$/.test(v);

/** Filters read back from the address when the screen opens. */
export function fromQuery(q: Query): InvoiceFilters {
  const f = emptyFilters();
  f.search = text(q.search);
  const party = Number(text(q.party_id));
  if (text(q.party_id) !== '' && Number.isInteger(party) && party >= 0) f.customerIds = [party];
  if (isDate(text(q.date_from))) f.dateFrom = text(q.date_from);
  if (isDate(text(q.date_to))) f.dateTo = text(q.date_to);
  f.showDeleted = text(q.show_deleted) === '1';
  f.onlyDeleted = text(q.only_deleted) === '1';
  const page = Number(text(q.page));
  if (Number.isInteger(page) && page > 1) f.page = page;
  return f;
}

/** The address for the filters: only what is set, the first chosen customer as `party_id`. */
export function toQuery(f: InvoiceFilters): Record<string, string> {
  const q: Record<string, string> = {};
  if (f.customerIds.length) q.party_id = String(f.customerIds[0]);
  if (f.search.trim()) q.search = f.search.trim();
  if (f.dateFrom) q.date_from = f.dateFrom;
  if (f.dateTo) q.date_to = f.dateTo;
  if (f.showDeleted) q.show_deleted = '1';
  if (f.onlyDeleted) q.only_deleted = '1';
  if (f.page > 1) q.page = String(f.page);
  return q;
}

/** What the server is asked: only filled keys, lists comma-joined. */
export function listParams(f: InvoiceFilters): Record<string, string | number> {
  const p: Record<string, string | number> = { page: f.page, per_page: f.perPage };
  if (f.customerIds.length) p.customer_ids = f.customerIds.join(',');
  if (f.walkinSearch.trim()) p.customer_name_search = f.walkinSearch.trim();
  if (f.warehouseIds.length) p.warehouse_ids = f.warehouseIds.join(',');
  if (f.search.trim()) p.search = f.search.trim();
  if (f.dateFrom) p.date_from = f.dateFrom;
  if (f.dateTo) p.date_to = f.dateTo;
  if (f.showDeleted) p.show_deleted = 1;
  if (f.onlyDeleted) p.only_deleted = 1;
  return p;
}

export function filtering(f: InvoiceFilters): boolean {
  return (
    f.search.trim() !== '' ||
    f.customerIds.length > 0 ||
    f.walkinSearch.trim() !== '' ||
    f.warehouseIds.length > 0 ||
    f.dateFrom !== null ||
    f.showDeleted ||
    f.onlyDeleted
  );
}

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
