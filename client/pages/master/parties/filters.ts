// The parties list's filters and the query they send (only those with a value).
export interface PartyFilters {
  phone: string;
  territory: string;
  area: string;
  city: string;
  state: string[];
  route_ids: number[];
  price_category_ids: number[];
  created_by_ids: number[];
  party_type: 'all' | 'customer' | 'vendor' | 'both';
  status: 'all' | 'active' | 'inactive';
}

export const emptyPartyFilters = (): PartyFilters => ({
  phone: '',
  territory: '',
  area: '',
  city: '',
  state: [],
  route_ids: [],
  price_category_ids: [],
  created_by_ids: [],
  party_type: 'all',
  status: 'all',
});

export function partyListQuery(f: PartyFilters): Record<string, string | boolean> {
  const q: Record<string, string | boolean> = {};
  for (const key of ['phone', 'territory', 'area', 'city'] as const) {
    if (f[key].trim()) q[key] = f[key].trim();
  }
  for (const key of ['state', 'route_ids', 'price_category_ids', 'created_by_ids'] as const) {
    if (f[key].length) q[key] = f[key].join(',');
  }
  if (f.party_type !== 'all') q.party_type = f.party_type;
  if (f.status !== 'all') q.is_active = f.status === 'active';
  return q;
}
