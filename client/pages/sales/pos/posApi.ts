// The counter's server calls and the device copy of its options.
import { api } from '@/core/api/client';
import { activeStoreTenant } from '@/core/offline/activeStore';
import { DesktopStore } from '@/core/offline/desktopStore';
import type { Customer, PosOptions, PosSaleBody } from './posRules';

const OPTIONS_RESOURCE = 'pos/options';

// A list answer's rows, paged ({data: {data: [...]}}) or not.
function rowsOf<T>(body: unknown): T[] {
  const data = (body as { data?: unknown } | null)?.data;
  if (Array.isArray(data)) return data as T[];
  const inner = (data as { data?: unknown } | null)?.data;
  return Array.isArray(inner) ? (inner as T[]) : [];
}

/** The options from the server, kept on the device; the device copy when the server is out of reach. */
export async function loadOptions(): Promise<PosOptions> {
  try {
    const { data } = await api.get<{ data: PosOptions }>('sales/pos-invoices/options');
    const options = data.data;
    const tenant = activeStoreTenant();
    if (tenant !== null) {
      DesktopStore.bulkUpsert(tenant, OPTIONS_RESOURCE, [{ id: 1, updatedAt: '', record: options }]).catch(
        () => undefined,
      );
    }
    return options;
  } catch (failure) {
    const tenant = activeStoreTenant();
    if (tenant !== null) {
      const cached = await DesktopStore.get<PosOptions>(tenant, OPTIONS_RESOURCE, 1).catch(() => null);
      if (cached) return cached;
    }
    throw failure;
  }
}

export async function warehouseStock(warehouseId: number): Promise<Map<number, number>> {
  const { data } = await api.get(`master/inventory/warehouse-items/warehouses/${warehouseId}`);
  const rows = (data?.data?.warehouse_items ?? []) as { item_id: number; current_stock: number }[];
  return new Map(rows.map((r) => [Number(r.item_id), Number(r.current_stock) || 0]));
}

export async function scheduleContext(): Promise<unknown> {
  const { data } = await api.get('sales/pos/context');
  return data?.data ?? null;
}

export async function lookupCode(code: string): Promise<number | null> {
  const { data } = await api.get('master/items/lookup', { code });
  const id = Number(data?.data?.id ?? data?.data?.item?.id);
  return Number.isFinite(id) ? id : null;
}

export async function searchCustomers(digits: string): Promise<Customer[]> {
  const { data } = await api.get('master/parties', { search: digits, is_customer: 1, per_page: 5 });
  const rows = rowsOf<Customer>(data);
  return rows.map((r) => ({ id: r.id, name: r.name, phone: r.phone ?? null }));
}

export async function phoneHistory(phone: string): Promise<{ names: string[]; count: number }> {
  const { data } = await api.get('master/parties/phone-info', { phone });
  return {
    names: ((data?.data?.walkin_names ?? []) as unknown[]).filter((n): n is string => typeof n === 'string'),
    count: Number(data?.data?.walkin_count) || 0,
  };
}

export interface CreditNote {
  id: number;
  invoice_id: string;
  amount: number;
}

/** The customer's notes with something left on them; `amount` is what is left. */
export async function creditNotes(customerId: number): Promise<CreditNote[]> {
  const { data } = await api.get('sales/credit-notes', { customer_ids: String(customerId), per_page: 100 });
  return rowsOf<CreditNote & { remaining_amount?: number }>(data)
    .map((n) => ({
      id: n.id,
      invoice_id: String(n.invoice_id ?? n.id),
      amount: Number(n.remaining_amount ?? n.amount) || 0,
    }))
    .filter((n) => n.amount > 0);
}

export interface SavedSale {
  id: number;
  invoice_id: string | null;
}

/** POST a new sale, or PUT an edit, under the given key. */
export async function sendSale(body: PosSaleBody, key: string, editId: number | null): Promise<SavedSale> {
  const headers = { 'Idempotency-Key': key };
  const path = editId === null ? 'sales/pos-invoices' : `sales/pos-invoices/${editId}`;
  const answer =
    editId === null ? await api.post(path, body, { headers }) : await api.put(path, body, { headers });
  return answer.data.data as SavedSale;
}
