// The tenant settings the document editors read, fetched once and shared by every screen; General
// Settings calls `refresh` after saving them.
import { api } from '@/core/api/client';
import { createCachedLoader } from '@/core/api/cachedLoader';

export interface SalesSettings {
  enable_tcs: boolean;
  enable_export: boolean;
  eway_bill_threshold: number;
}

export interface InventorySettings {
  allow_negative_stock: boolean;
}

async function group(name: string): Promise<Record<string, unknown>> {
  const { data } = await api.get<{ data: Record<string, unknown> | null }>(`admin/settings/${name}`);
  return data.data ?? {};
}

export const salesSettings = createCachedLoader<SalesSettings>(async () => {
  const s = await group('sales');
  const threshold = Number(s.eway_bill_threshold);
  return {
    enable_tcs: s.enable_tcs === true,
    enable_export: s.enable_export === true,
    eway_bill_threshold: Number.isFinite(threshold) && s.eway_bill_threshold !== null ? threshold : 50000,
  };
});

export const inventorySettings = createCachedLoader<InventorySettings>(async () => {
  const s = await group('inventory');
  return { allow_negative_stock: s.allow_negative_stock === true };
});
