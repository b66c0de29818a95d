// The invoice editor's server calls. Reads the editor can do without (party, fulfilment
// preference, warehouse stock, code look-up) are left to the caller to treat as silent.
import { api } from '@/core/api/client';
import { catalogueEntry, type CatalogueEntry, type ItemRecord } from '@/shared/documentFigures';
import { itemOptions } from '@/shared/itemsApi';
import type { StoredInvoice } from './invoiceForm';

export interface Named {
  id: number;
  name: string;
}
export interface CustomerOption extends Named {
  state_code: string | null;
}
export interface EditorOptions {
  customers: CustomerOption[];
  warehouses: Named[];
}

export async function loadOptions(): Promise<EditorOptions> {
  const { data } = await api.get<{ data: Partial<EditorOptions> }>('sales/invoices/options');
  return { customers: data.data.customers ?? [], warehouses: data.data.warehouses ?? [] };
}

export interface Catalogue {
  entries: CatalogueEntry[];
  priceCategories: Named[];
}

/** Up to 500 items, priced and taxed for the editor; `fresh` reloads the shared item options too. */
export async function loadCatalogue(fresh = false): Promise<Catalogue> {
  const [items] = await Promise.all([
    api.get<{ data: { data?: ItemRecord[] } }>('master/items', { per_page: 500 }),
    fresh ? itemOptions.refresh() : itemOptions.load(),
  ]);
  const opts = itemOptions.data.value;
  const taxes = (opts?.taxes ?? []).map((t) => ({ id: t.id, name: t.name, rate: Number(t.rate) || 0 }));
  return {
    entries: (items.data.data.data ?? []).map((i) => catalogueEntry(i, taxes)),
    priceCategories: (opts?.price_categories ?? []).map((p) => ({ id: p.id, name: p.name })),
  };
}

export async function loadInvoice(id: number | string): Promise<StoredInvoice> {
  return (await api.get<{ data: StoredInvoice }>(`sales/invoices/${id}`)).data.data;
}

export async function copyData(id: number | string): Promise<StoredInvoice> {
  return (await api.get<{ data: StoredInvoice }>(`sales/invoices/${id}/copy-data`)).data.data;
}

export interface PartyFacts {
  price_category_id: number | null;
  price_category_name: string | null;
  balance: number | null;
  credit_limit: unknown;
}

export async function readParty(id: number): Promise<PartyFacts> {
  const p = (await api.get<{ data: Record<string, unknown> }>(`master/parties/${id}`)).data.data ?? {};
  const category = p.price_category as { name?: string } | null | undefined;
  const balance = Number(p.balance);
  return {
    price_category_id: p.price_category_id == null ? null : Number(p.price_category_id),
    price_category_name: category?.name ?? null,
    balance: p.balance == null || !Number.isFinite(balance) ? null : balance,
    credit_limit: p.credit_limit,
  };
}

export async function fulfillmentPreference(partyId: number): Promise<'store_pickup' | 'delivery'> {
  const { data } = await api.get<{ data: { fulfillment_type?: string } | null }>(
    'sales/fulfillment-preference',
    {
      party_id: partyId,
    },
  );
  return data.data?.fulfillment_type === 'delivery' ? 'delivery' : 'store_pickup';
}

/** What a warehouse holds, by item. */
export async function warehouseStock(
  warehouseId: number,
): Promise<Map<number, { current_stock: number; threshold_qty: number | null }>> {
  const { data } = await api.get(`master/inventory/warehouse-items/warehouses/${warehouseId}`);
  const rows = (data?.data?.warehouse_items ?? []) as {
    item_id: number;
    current_stock: number;
    threshold_qty?: number | null;
  }[];
  return new Map(
    rows.map((r) => [
      Number(r.item_id),
      { current_stock: Number(r.current_stock) || 0, threshold_qty: r.threshold_qty ?? null },
    ]),
  );
}

/** The id of the item whose barcode or SKU is `code`, or null when none is. */
export async function lookupCode(code: string): Promise<number | null> {
  try {
    const { data } = await api.get('master/items/lookup', { code });
    const id = Number(data?.data?.id);
    return Number.isFinite(id) ? id : null;
  } catch (e) {
    if ((e as { status?: number }).status === 404) return null;
    throw e;
  }
}

export interface SavedInvoice {
  id: number;
  invoice_id: string | null;
}

const keyed = (key: string) => ({ headers: { 'Idempotency-Key': key } });

export async function createInvoice(body: unknown, key: string): Promise<SavedInvoice> {
  return (await api.post<{ data: SavedInvoice }>('sales/invoices', body, keyed(key))).data.data;
}

export async function createDraft(body: unknown, key: string): Promise<void> {
  await api.post('sales/invoices/drafts', body, keyed(key));
}

export async function updateInvoice(id: number, body: unknown, key: string): Promise<void> {
  await api.put(`sales/invoices/${id}`, body, keyed(key));
}

export async function finalizeInvoice(id: number, body: unknown, key: string): Promise<void> {
  await api.post(`sales/invoices/${id}/finalize`, body, keyed(key));
}

export interface InvoiceHit {
  id: number;
  invoice_id?: string | null;
  customer?: { name?: string | null } | null;
  customer_name?: string | null;
  bill_amount?: number | string | null;
}

/** "Copy from Invoice": invoices whose number or customer matches. */
export async function searchInvoices(search: string): Promise<InvoiceHit[]> {
  const { data } = await api.get<{ data: { data?: InvoiceHit[] } }>('sales/invoices', {
    search,
    per_page: 30,
  });
  return data.data.data ?? [];
}
