// Which server resources the desktop keeps on the device, and how a record of each fills the
// store's generic columns. The sync engine walks them in this order.
import type { QuerySpec } from './desktopStore';

export type ServerRecord = Record<string, unknown>;
export type ListParams = Record<string, unknown>;
type Extractor<T> = (record: ServerRecord) => T | null;

export interface ResourceColumns {
  docDate?: Extractor<string>;
  partyId?: Extractor<number>;
  warehouseId?: Extractor<number>;
  status?: Extractor<string>;
  amount?: Extractor<number>;
}

export interface ResourceEntry {
  columns: ResourceColumns;
  toQuery: (params: ListParams) => QuerySpec;
}

function given(v: unknown): boolean {
  return v !== undefined && v !== null;
}

/** The first field that is present and not null (an empty text counts as present). */
function firstOf(record: ServerRecord, fields: string[]): unknown {
  for (const f of fields) if (given(record[f])) return record[f];
  return null;
}

export function textOf(v: unknown): string | null {
  if (!given(v)) return null;
  return typeof v === 'object' ? JSON.stringify(v) : String(v);
}

export function numberOf(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v !== 'string' || v.trim() === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

const text =
  (...fields: string[]): Extractor<string> =>
  (r) =>
    textOf(firstOf(r, fields));
const number =
  (...fields: string[]): Extractor<number> =>
  (r) =>
    numberOf(firstOf(r, fields));

function activeFlag(r: ServerRecord): string | null {
  if (r.is_active === true) return 'active';
  if (r.is_active === false) return 'inactive';
  return null;
}

function present(params: ListParams, name: string): boolean {
  const v = params[name];
  return v !== undefined && v !== null && v !== '';
}

function firstPresent(params: ListParams, names: string[]): unknown {
  for (const n of names) if (present(params, n)) return params[n];
  return undefined;
}

function idList(v: unknown): number[] | undefined {
  const parts: unknown[] = Array.isArray(v) ? v : String(v).split(',');
  const ids = parts.map(numberOf).filter((n): n is number => n !== null);
  return ids.length ? ids : undefined;
}

/** List parameters of the server's list calls as a store query. */
export function defaultToQuery(params: ListParams): QuerySpec {
  const spec: QuerySpec = {};
  const from = firstPresent(params, ['date_from', 'from_date', 'start_date']);
  if (from !== undefined) spec.docDateFrom = String(from);
  const to = firstPresent(params, ['date_to', 'to_date', 'end_date']);
  if (to !== undefined) spec.docDateTo = String(to);
  const parties = firstPresent(params, ['party_id', 'customer_ids', 'vendor_ids', 'party_ids']);
  const partyIds = parties === undefined ? undefined : idList(parties);
  if (partyIds) spec.partyIds = partyIds;
  const warehouses = firstPresent(params, ['warehouse_id', 'warehouse_ids']);
  const warehouseIds = warehouses === undefined ? undefined : idList(warehouses);
  if (warehouseIds) spec.warehouseIds = warehouseIds;
  const search = firstPresent(params, ['search', 'q']);
  if (search !== undefined) spec.search = String(search);
  if (given(params.sort_by)) spec.sortBy = String(params.sort_by);
  if (params.sort_order === 'asc' || params.sort_order === 'desc') spec.sortOrder = params.sort_order;
  return spec;
}

export const ResourceRegistry = new Map<string, ResourceEntry>([
  [
    'sales/invoices',
    {
      columns: {
        docDate: text('invoice_date', 'date'),
        partyId: number('customer_id', 'party_id'),
        warehouseId: number('warehouse_id'),
        status: text('status'),
        amount: number('bill_amount', 'grand_total', 'total'),
      },
      toQuery: defaultToQuery,
    },
  ],
  [
    'purchase/invoices',
    {
      columns: {
        docDate: text('invoice_date', 'bill_date', 'date'),
        partyId: number('vendor_id', 'party_id'),
        warehouseId: number('warehouse_id'),
        status: text('status'),
        amount: number('bill_amount', 'grand_total', 'total'),
      },
      toQuery: defaultToQuery,
    },
  ],
  ['master/parties', { columns: { status: activeFlag }, toQuery: defaultToQuery }],
  ['master/items', { columns: { status: activeFlag }, toQuery: defaultToQuery }],
]);
