// The invoice editor's server calls. Reads the editor can do without (party, fulfilment
// preference, warehouse stock, code look-up) are left to the caller to treat as silent; those the
// other sales editors share live in shared/documents/documentApi.
import { api } from '@/core/api/client';
import { loadEditorOptions, type EditorOptions } from '@/shared/documents/documentApi';
import type { StoredInvoice } from './invoiceForm';

export {
  loadCatalogue,
  lookupCode,
  readParty,
  warehouseStock,
  type Catalogue,
  type CustomerOption,
  type EditorOptions,
  type Named,
  type PartyFacts,
} from '@/shared/documents/documentApi';

export async function loadOptions(): Promise<EditorOptions> {
  return loadEditorOptions('sales/invoices/options');
}

export async function loadInvoice(id: number | string): Promise<StoredInvoice> {
  return (await api.get<{ data: StoredInvoice }>(`sales/invoices/${id}`)).data.data;
}

export async function copyData(id: number | string): Promise<StoredInvoice> {
  return (await api.get<{ data: StoredInvoice }>(`sales/invoices/${id}/copy-data`)).data.data;
}

export async function fulfillmentPreference(partyId: number): Promise<'store_pickup' | 'delivery'> {
  const { data } = await api.get<{ data: { fulfillment_type?: string } | null }>(
    'sales/fulfillment-preference',
    {
      party_id: partyId,
    },
  );
  return data.data?.fulfillment_type === 'delivery' ? 'delivery' : 'store_pickup';
}

export interface SavedInvoice {
  id: number;
  invoice_id: string | null;
}

const keyed = (key: string) => ({ headers: { 'Idempotency-Key': key } });

export async function createInvoice(body: unknown, key: string): Promise<SavedInvoice> {
  return (await api.post<{ data: SavedInvoice }>('sales/invoices', body, keyed(key))).data.data;
}

export async function createDraft(body: unknown, key: string): Promise<void> {
  await api.post('sales/invoices/drafts', body, keyed(key));
}

export async function updateInvoice(id: number, body: unknown, key: string): Promise<void> {
  await api.put(`sales/invoices/${id}`, body, keyed(key));
}

export async function finalizeInvoice(id: number, body: unknown, key: string): Promise<void> {
  await api.post(`sales/invoices/${id}/finalize`, body, keyed(key));
}

export interface InvoiceHit {
  id: number;
  invoice_id?: string | null;
  customer?: { name?: string | null } | null;
  customer_name?: string | null;
  bill_amount?: number | string | null;
}

/** "Copy from Invoice": invoices whose number or customer matches. */
export async function searchInvoices(search: string): Promise<InvoiceHit[]> {
  const { data } = await api.get<{ data: { data?: InvoiceHit[] } }>('sales/invoices', {
    search,
    per_page: 30,
  });
  return data.data.data ?? [];
}
