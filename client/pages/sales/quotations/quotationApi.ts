// The quotation editor's server calls: its options, the stored quotation, saving, the status
// change, and the customer made on the spot from the picker.
import { api } from '@/core/api/client';
import { loadEditorOptions, type EditorOptions } from '@/shared/documents/documentApi';
import type { StoredQuotation } from './quotationForm';

export function loadOptions(): Promise<EditorOptions> {
  return loadEditorOptions('sales/quotations/options');
}

export async function loadQuotation(id: number | string): Promise<StoredQuotation> {
  return (await api.get<{ data: StoredQuotation }>(`sales/quotations/${id}`)).data.data;
}

const keyed = (key: string) => ({ headers: { 'Idempotency-Key': key } });

export async function createQuotation(body: unknown, key: string): Promise<StoredQuotation> {
  return (await api.post<{ data: StoredQuotation }>('sales/quotations', body, keyed(key))).data.data;
}

export async function updateQuotation(id: number, body: unknown, key: string): Promise<StoredQuotation> {
  return (await api.put<{ data: StoredQuotation }>(`sales/quotations/${id}`, body, keyed(key))).data.data;
}

export async function changeStatus(id: number, status: string): Promise<StoredQuotation> {
  return (await api.patch<{ data: StoredQuotation }>(`sales/quotations/${id}/status`, { status })).data.data;
}

/** A customer made at once from the typed name. */
export async function createCustomer(
  name: string,
): Promise<{ id: number; name: string; state_code: string | null }> {
  const p = (
    await api.post<{ data: { id: number; name?: string; state_code?: string | null } }>('master/parties', {
      name,
      is_customer: true,
    })
  ).data.data;
  return { id: Number(p.id), name: p.name ?? name, state_code: p.state_code ?? null };
}
