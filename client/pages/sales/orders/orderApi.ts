// The sales order editor's server calls.
import { api } from '@/core/api/client';
import { loadEditorOptions, type EditorOptions } from '@/shared/documents/documentApi';
import type { StoredOrder } from './orderForm';

export function loadOptions(): Promise<EditorOptions> {
  return loadEditorOptions('sales/orders/options');
}

export async function loadOrder(id: number | string): Promise<StoredOrder> {
  return (await api.get<{ data: StoredOrder }>(`sales/orders/${id}`)).data.data;
}

const keyed = (key: string) => ({ headers: { 'Idempotency-Key': key } });

export async function createOrder(
  body: unknown,
  key: string,
): Promise<{ id: number; order_id: string | null }> {
  return (await api.post<{ data: { id: number; order_id: string | null } }>('sales/orders', body, keyed(key)))
    .data.data;
}

export async function updateOrder(id: number, body: unknown, key: string): Promise<void> {
  await api.put(`sales/orders/${id}`, body, keyed(key));
}
