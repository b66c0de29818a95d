// Reads every sales document editor makes: the item catalogue, a party's price category and
// balance, a warehouse's stock and the look-up of a scanned code. The failures of the optional
// ones are left to the editor to treat as silent.
import { api } from '@/core/api/client';
import { catalogueEntry, type CatalogueEntry, type ItemRecord } from '@/shared/documentFigures';
import { itemOptions } from '@/shared/itemsApi';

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

/** The customers (with their state) and warehouses of "<documents>/options". */
export async function loadEditorOptions(path: string): Promise<EditorOptions> {
  const { data } = await api.get<{ data: Partial<EditorOptions> }>(path);
  return { customers: data.data.customers ?? [], warehouses: data.data.warehouses ?? [] };
}

export interface Catalogue {
  entries: CatalogueEntry[];
  priceCategories: Named[];
}

/**
 * Up to 500 items, priced and taxed for the editor; `fresh` reloads the shared item options too.
 * `taxes` is which taxes a line may take (the item's own only on a sales order).
 */
export async function loadCatalogue(fresh = false, taxes: 'all' | 'own' = 'all'): Promise<Catalogue> {
  const [items] = await Promise.all([
    api.get<{ data: { data?: ItemRecord[] } }>('master/items', { per_page: 500 }),
    fresh ? itemOptions.refresh() : itemOptions.load(),
  ]);
  const opts = itemOptions.data.value;
  const allTaxes = (opts?.taxes ?? []).map((t) => ({ id: t.id, name: t.name, rate: Number(t.rate) || 0 }));
  return {
    entries: (items.data.data.data ?? []).map((i) => catalogueEntry(i, allTaxes, 'sales', taxes)),
    priceCategories: (opts?.price_categories ?? []).map((p) => ({ id: p.id, name: p.name })),
  };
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
