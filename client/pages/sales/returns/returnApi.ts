// The sales return editor's server calls; the catalogue and the customer's facts are the sales
// editors' shared reads (shared/documents/documentApi).
import { api } from '@/core/api/client';
import type { Named } from '@/shared/documents/documentApi';
import type { InvoiceItem, ReturnableInvoice, StoredReturn } from './returnForm';

export interface ReturnOptions {
  customers: Named[];
  warehouses: Named[];
}

export async function loadOptions(): Promise<ReturnOptions> {
  const { data } = await api.get<{ data: Partial<ReturnOptions> }>('sales/returns/options');
  return { customers: data.data.customers ?? [], warehouses: data.data.warehouses ?? [] };
}

export async function returnableInvoices(customerId: number): Promise<ReturnableInvoice[]> {
  const { data } = await api.get<{ data: { invoices?: ReturnableInvoice[] } }>(
    `sales/returns/customers/${customerId}/returnable-invoices`,
  );
  return data.data.invoices ?? [];
}

export interface InvoiceLines {
  invoice: { id: number; warehouse_id?: number | null; customer_id?: number | null } | null;
  items: InvoiceItem[];
}

export async function invoiceItems(invoiceId: number): Promise<InvoiceLines> {
  const { data } = await api.get<{ data: Partial<InvoiceLines> }>(
    `sales/returns/invoices/${invoiceId}/items`,
  );
  return { invoice: data.data.invoice ?? null, items: data.data.items ?? [] };
}

export async function loadReturn(id: number | string): Promise<StoredReturn> {
  return (await api.get<{ data: StoredReturn }>(`sales/returns/${id}`)).data.data;
}

export interface SavedReturn {
  id: number;
  invoice_id: string | null;
  approval_status?: string | null;
}

export async function createReturn(body: unknown, key: string): Promise<SavedReturn> {
  return (
    await api.post<{ data: SavedReturn }>('sales/returns', body, { headers: { 'Idempotency-Key': key } })
  ).data.data;
}
