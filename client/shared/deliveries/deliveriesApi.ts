// The server calls of deliveries: list, options, assignment, status moves and raising one from a
// document.
import { api } from '@/core/api/client';
import type { Page } from '@/core/api/resource';

export interface Agent {
  id: number;
  name: string;
}
export interface DeliveryOptions {
  users: Agent[];
  routes: { id: number; name: string }[];
}

export async function deliveryOptions(): Promise<DeliveryOptions> {
  const { data } = await api.get<{ data: Partial<DeliveryOptions> }>('deliveries/options');
  return { users: data.data?.users ?? [], routes: data.data?.routes ?? [] };
}

export async function listDeliveries<T>(query: Record<string, unknown>): Promise<Page<T>> {
  const { data } = await api.get<{ data: Page<T> }>('deliveries', query);
  return data.data;
}

type Answer<T> = Promise<T>;
const one = async <T>(call: Promise<{ data: { data: T } }>): Answer<T> => (await call).data.data;

export const assignDelivery = <T>(id: number, userId: number) =>
  one<T>(api.post(`deliveries/${id}/assign`, { user_id: userId }));
export const unassignDelivery = <T>(id: number) => one<T>(api.post(`deliveries/${id}/unassign`, {}));
export const moveDelivery = <T>(id: number, status: string, failedReason?: string | null) =>
  one<T>(
    api.post(
      `deliveries/${id}/status`,
      status === 'failed' ? { status, failed_reason: failedReason } : { status },
    ),
  );
export const bulkAssign = (ids: number[], userId: number) =>
  one<{ assigned: unknown[]; failed: unknown[] }>(
    api.post('deliveries/bulk-assign', { delivery_ids: ids, user_id: userId }),
  );

/** The body of "Create Delivery". */
export interface NewDelivery {
  source_type: 'sales_invoice' | 'sales_order';
  source_id: number;
  party_id: number;
  dispatch_mode: 'own_fleet' | 'courier' | null;
  address: string | null;
  notes: string | null;
  route_id: number | null;
  assigned_to_user_id: number | null;
}
export const createDelivery = (body: NewDelivery, key: string) =>
  one<{ id: number }>(api.post('deliveries', body, { headers: { 'Idempotency-Key': key } }));
