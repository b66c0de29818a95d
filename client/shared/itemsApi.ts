// Server calls of the item screens beyond the five every resource has, and the picker options
// every item drawer shares (held five minutes, refreshed after any item or inline write).
import { api, type AnyData } from '@/core/api/client';
import { createCachedLoader } from '@/core/api/cachedLoader';
import { fileNameFrom, triggerExport } from '@/core/api/download';
import { ResourceClient, type Id } from '@/core/api/resource';
import type { PriceCategoryOption } from './itemForm';
import type { StockUnit } from './stockQty';

export type ItemRow = Record<string, AnyData> & {
  id: Id;
  name?: string;
  units?: StockUnit[];
  total_stock?: number | string | null;
};

export const itemClient = new ResourceClient<ItemRow>('master/items');

export interface Option {
  id: number;
  name: string;
}
export interface ItemOptions {
  item_categories: Option[];
  item_companies: Option[];
  units: (Option & { symbol?: string | null })[];
  taxes: (Option & { rate?: number | null })[];
  price_categories: PriceCategoryOption[];
  warehouses: (Option & { location?: string | null })[];
  vendors: Option[];
}

const OPTIONS_TTL_MS = 5 * 60 * 1000;

export const itemOptions = createCachedLoader<ItemOptions>(async () => {
  const data = (await api.get<{ data: Partial<ItemOptions> }>('master/items/options')).data.data ?? {};
  return {
    item_categories: data.item_categories ?? [],
    item_companies: data.item_companies ?? [],
    units: data.units ?? [],
    taxes: data.taxes ?? [],
    price_categories: data.price_categories ?? [],
    warehouses: data.warehouses ?? [],
    vendors: data.vendors ?? [],
  };
}, OPTIONS_TTL_MS);

/** What the item form creates in place, with just a name. */
export const CREATABLE = {
  category: { resource: 'master/item-categories', title: 'Category Created', kind: 'category' },
  company: { resource: 'master/item-companies', title: 'Company Created', kind: 'company' },
  unit: { resource: 'master/units', title: 'Unit Created', kind: 'unit' },
  priceCategory: {
    resource: 'master/price-categories',
    title: 'Price Category Created',
    kind: 'price category',
  },
  warehouse: { resource: 'master/warehouses', title: 'Warehouse Created', kind: 'warehouse' },
} as const;
export type CreatableKind = keyof typeof CREATABLE;

/** Creates the record, refreshes the shared options and answers the new id. */
export async function createInline(kind: CreatableKind, name: string): Promise<Option> {
  const created = (await api.post<{ data: Option }>(CREATABLE[kind].resource, { name })).data.data;
  await itemOptions.refresh().catch(() => undefined);
  return created;
}

export interface ItemTransaction {
  id?: Id;
  type?: string;
  reference_type?: string | null;
  reference_id?: Id | null;
  reference_number?: string | null;
  date?: string | null;
  created_at?: string | null;
  warehouse_id?: Id | null;
  warehouse?: { name?: string | null } | null;
  quantity?: number | string | null;
  balance?: number | string | null;
  unit?: { name?: string | null; symbol?: string | null } | null;
  remarks?: string | null;
  is_voided?: boolean | null;
  is_reversal?: boolean | null;
}

const itemPath = (id: Id, action: string) => `master/items/${encodeURIComponent(String(id))}/${action}`;

export async function itemTransactions(id: Id, params: Record<string, unknown>): Promise<ItemTransaction[]> {
  const data = (
    await api.get<{ data: { transactions?: ItemTransaction[] } }>(itemPath(id, 'transactions'), params)
  ).data.data;
  return data?.transactions ?? [];
}

/** The CSV of an item's stock history, under the server's file name. */
export function exportItemTransactions(id: Id, params: Record<string, unknown>): Promise<void> {
  return triggerExport(
    () =>
      api.get<Blob>(itemPath(id, 'transactions/export'), params, {
        responseType: 'blob',
        validateStatus: (status) => status < 500,
      }),
    (answer) => fileNameFrom(answer.headers['content-disposition']) ?? `stock_ledger_${String(id)}.csv`,
  );
}

/** The barcode-label sheet of "print/item-labels" as PDF bytes (rendering can take a while). */
export async function itemLabelsPdf(body: Record<string, unknown>): Promise<Blob> {
  return (await api.post<Blob>('print/item-labels', body, { responseType: 'blob', timeout: 120_000 })).data;
}

/** Uploads one staged image file of an item (multipart, see uploadForm in itemImages). */
export async function uploadItemImage(id: Id, form: FormData): Promise<{ id: number; url: string }> {
  const image = (await api.post<{ data: Record<string, unknown> }>(itemPath(id, 'images'), form)).data.data;
  const urls = (image.urls ?? {}) as Record<string, unknown>;
  return { id: Number(image.id), url: String(urls.md ?? image.image_path ?? '') };
}

/** Moves a saved image's POS or store flag onto it (the server clears it on the others). */
export async function flagItemImage(
  id: Id,
  imageId: number,
  flag: 'is_pos_image' | 'is_primary',
): Promise<void> {
  await api.patch(itemPath(id, `images/${imageId}`), { [flag]: true });
}

export async function deleteItemImage(id: Id, imageId: number): Promise<void> {
  await api.delete(itemPath(id, `images/${imageId}`));
}

export interface ItemVendorRow {
  vendor_id: number | null;
  price: number | null;
  lead_time_days: number | null;
  min_order_qty: number | null;
  vendor_part_no: string;
  is_preferred: boolean;
}

export async function itemVendors(id: Id): Promise<ItemVendorRow[]> {
  const rows = (await api.get<{ data: Record<string, unknown>[] }>(itemPath(id, 'vendors'))).data.data ?? [];
  const num = (v: unknown) => (v === null || v === undefined || v === '' ? null : Number(v));
  return rows.map((r) => ({
    vendor_id: num(r.vendor_id),
    price: num(r.price),
    lead_time_days: num(r.lead_time_days),
    min_order_qty: num(r.min_order_qty),
    vendor_part_no: typeof r.vendor_part_no === 'string' ? r.vendor_part_no : '',
    is_preferred: r.is_preferred === true,
  }));
}

export async function saveItemVendors(id: Id, vendors: ItemVendorRow[]): Promise<void> {
  await api.put(itemPath(id, 'vendors'), { vendors });
}

export interface ItemVariant {
  id: number;
  name: string;
  sku: string | null;
  purchase_price: number | null;
  mrp: number | null;
  is_active: boolean;
}

export interface VariantAttribute {
  id: number;
  name: string;
  values: string[];
}

export async function itemVariants(id: Id): Promise<ItemVariant[]> {
  return (await api.get<{ data: ItemVariant[] }>(itemPath(id, 'variants'))).data.data ?? [];
}

export async function saveItemVariant(
  id: Id,
  variantId: number | null,
  body: Omit<ItemVariant, 'id'>,
): Promise<void> {
  if (variantId === null) await api.post(itemPath(id, 'variants'), body);
  else await api.put(itemPath(id, `variants/${variantId}`), body);
}

export async function deleteItemVariant(id: Id, variantId: number): Promise<void> {
  await api.delete(itemPath(id, `variants/${variantId}`));
}

/** Every combination of the chosen attributes' values; the answer is the item's new list. */
export async function generateItemVariants(id: Id, attributeIds: number[]): Promise<ItemVariant[]> {
  return (
    await api.post<{ data: ItemVariant[] }>(itemPath(id, 'generate-variants'), {
      attribute_ids: attributeIds,
    })
  ).data.data;
}

export async function variantAttributeOptions(): Promise<VariantAttribute[]> {
  return (await api.get<{ data: VariantAttribute[] }>('master/variant-attributes/options')).data.data ?? [];
}
