// Server calls of the party screens beyond the five every resource has.
import { api, type AnyData } from '@/core/api/client';
import { ResourceClient, type Id } from '@/core/api/resource';
import type { PhoneInfo } from './partyForm';

export type PartyRow = Record<string, AnyData> & {
  id: Id;
  name?: string;
  phone?: unknown;
  email?: unknown;
  is_customer?: unknown;
  is_vendor?: unknown;
  whatsapp_notifications_enabled?: unknown;
};

export const partyClient = new ResourceClient<PartyRow>('master/parties');

export interface NamedOption {
  id: number;
  name: string;
}
export interface PartyOptions {
  routes: NamedOption[];
  price_categories: NamedOption[];
  creators: NamedOption[];
}

const partyPath = (id: Id, action: string) => `master/parties/${encodeURIComponent(String(id))}/${action}`;

export async function partyOptions(): Promise<PartyOptions> {
  const data = (await api.get<{ data: Partial<PartyOptions> }>('master/parties/options')).data.data ?? {};
  return {
    routes: data.routes ?? [],
    price_categories: data.price_categories ?? [],
    creators: data.creators ?? [],
  };
}

export async function phoneInfo(phone: string, excludeId: Id | null): Promise<PhoneInfo> {
  const params: Record<string, unknown> = { phone };
  if (excludeId !== null) params.exclude_id = excludeId;
  const data =
    (await api.get<{ data: Partial<PhoneInfo> }>('master/parties/phone-info', params)).data.data ?? {};
  return {
    existing_party: data.existing_party ?? null,
    walkin_count: Number(data.walkin_count ?? 0),
    walkin_names: data.walkin_names ?? [],
  };
}

export const toggleParty = (id: Id) => api.post(partyPath(id, 'toggle-active'), {});
export const recalculatePartyBalance = (id: Id) => api.post(partyPath(id, 'recalculate-balance'), {});

export async function partyLedger(id: Id, range: { from_date?: string; to_date?: string }): Promise<AnyData> {
  return (await api.get<{ data: AnyData }>(`reports/party-ledger/${encodeURIComponent(String(id))}`, range))
    .data.data;
}

/** Creates a price category or route in place; answers the new record. */
export async function createNamed(
  resource: 'master/price-categories' | 'master/routes',
  name: string,
): Promise<NamedOption> {
  return (await api.post<{ data: NamedOption }>(resource, { name })).data.data;
}

/** Whether customers need a price category: true until the pricing settings say otherwise. */
export async function usesPriceCategories(): Promise<boolean> {
  try {
    const data = (await api.get<{ data: Record<string, unknown> }>('admin/settings/pricing')).data.data ?? {};
    return data.use_price_categories !== false;
  } catch {
    return true;
  }
}
