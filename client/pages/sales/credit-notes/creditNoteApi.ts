// The credit note editor's server calls; the customer's balance is the sales editors' shared read.
import { api } from '@/core/api/client';
import type { Named } from '@/shared/documents/documentApi';

export async function loadCustomers(): Promise<Named[]> {
  const { data } = await api.get<{ data: { customers?: Named[] } }>('sales/credit-notes/options');
  return data.data.customers ?? [];
}

export interface StoredCreditNote {
  id: number;
  invoice_id?: string | null;
  customer_id?: number | null;
  amount?: number | string | null;
  date?: string | null;
  remarks?: string | null;
}

export async function loadCreditNote(id: number | string): Promise<StoredCreditNote> {
  return (await api.get<{ data: StoredCreditNote }>(`sales/credit-notes/${id}`)).data.data;
}

export async function createCreditNote(body: unknown, key: string): Promise<StoredCreditNote> {
  return (
    await api.post<{ data: StoredCreditNote }>('sales/credit-notes', body, {
      headers: { 'Idempotency-Key': key },
    })
  ).data.data;
}
