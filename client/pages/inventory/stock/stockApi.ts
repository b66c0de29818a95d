// Server calls of the Stock Management screen and its drawers.
import { api } from '@/core/api/client';
import type { Id } from '@/core/api/resource';
import type { StockUnit } from '@/shared/stockQty';
import type { AdjustmentRecord, BatchRow, TransferRecord } from './stockRules';

const ADJUSTMENTS = 'master/inventory/adjustments';
const TRANSFERS = 'master/inventory/transfers';
const WAREHOUSE_ITEMS = 'master/inventory/warehouse-items/warehouses';

export interface NamedRow {
  id: number;
  name: string;
}

export async function warehouseChoices(): Promise<NamedRow[]> {
  const page = (await api.get<{ data: { data?: NamedRow[] } }>('master/warehouses', { per_page: 100 })).data
    .data;
  return page?.data ?? [];
}

export async function adjustments(warehouseId: number | null): Promise<AdjustmentRecord[]> {
  const params = warehouseId === null ? {} : { warehouse_id: warehouseId };
  return (
    (await api.get<{ data: { adjustments?: AdjustmentRecord[] } }>(ADJUSTMENTS, params)).data.data
      ?.adjustments ?? []
  );
}

export async function transfers(): Promise<TransferRecord[]> {
  return (await api.get<{ data: { transfers?: TransferRecord[] } }>(TRANSFERS)).data.data?.transfers ?? [];
}

export const createAdjustment = (body: Record<string, unknown>) => api.post(ADJUSTMENTS, body);
export const deleteAdjustment = (id: Id, remarks: string) =>
  api.delete(`${ADJUSTMENTS}/${encodeURIComponent(String(id))}`, remarks ? { remarks } : undefined);
export const createTransfer = (body: Record<string, unknown>) => api.post(TRANSFERS, body);

/** The items stocked in a warehouse. */
export async function itemsIn(warehouseId: number): Promise<{ id: number; name: string }[]> {
  const rows =
    (
      await api.get<{ data: { warehouse_items?: { item_id: number; item?: { name?: string | null } }[] } }>(
        `${WAREHOUSE_ITEMS}/${warehouseId}`,
      )
    ).data.data?.warehouse_items ?? [];
  return rows.map((r) => ({ id: r.item_id, name: String(r.item?.name ?? `#${r.item_id}`) }));
}

export interface WarehouseStock {
  current_stock: number;
  item: {
    name?: string;
    units?: StockUnit[];
    base_unit?: { id?: number; name?: string; symbol?: string } | null;
    base_unit_id?: number | null;
    display_unit_1_id?: number | null;
    display_unit_2_id?: number | null;
  };
}

export async function stockOf(warehouseId: number, itemId: number): Promise<WarehouseStock> {
  const data = (await api.get<{ data: WarehouseStock }>(`${WAREHOUSE_ITEMS}/${warehouseId}/items/${itemId}`))
    .data.data;
  return { current_stock: Number(data.current_stock ?? 0), item: data.item ?? {} };
}

const BATCHES = 'master/inventory/batches';

export async function batches(kind: 'expiring-soon' | 'expired'): Promise<BatchRow[]> {
  return (await api.get<{ data: { batches?: BatchRow[] } }>(`${BATCHES}/${kind}`)).data.data?.batches ?? [];
}

export const writeOffBatch = (id: number) => api.post(`${BATCHES}/${id}/write-off`, {});
