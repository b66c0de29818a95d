// Server calls of the small master screens beyond the five every resource has.
import { api } from '@/core/api/client';
import { ResourceClient, type Id } from '@/core/api/resource';
import type { MasterRow } from '@/shared/masters/useMasterList';
import type { SystemUnit } from './rules';

const client = (resource: string) => new ResourceClient<MasterRow>(resource);

export const masterClients = {
  taxes: client('master/taxes'),
  units: client('master/units'),
  warehouses: client('master/warehouses'),
  priceCategories: client('master/price-categories'),
  routes: client('master/routes'),
  transporters: client('master/transporters'),
  itemCategories: client('master/item-categories'),
  itemCompanies: client('master/item-companies'),
  variantAttributes: client('master/variant-attributes'),
  paymentMethods: client('master/payment-methods'),
};

const action = (resource: string, id: Id, name: string) =>
  api.post(`${resource}/${encodeURIComponent(String(id))}/${name}`, {});

export const toggleTaxActive = (id: Id) => action('master/taxes', id, 'toggle-active');
export const activateWarehouse = (id: Id) => action('master/warehouses', id, 'activate');
export const deactivateWarehouse = (id: Id) => action('master/warehouses', id, 'deactivate');
export const setDefaultPriceCategory = (id: Id) => action('master/price-categories', id, 'set-default');

export async function systemUnits(): Promise<SystemUnit[]> {
  return (await api.get<{ data: SystemUnit[] }>('/master/system-units')).data.data ?? [];
}

/** Every unit's name and id, for leaving used names out of the suggestions. */
export async function allUnitNames(): Promise<{ id: Id; name: string }[]> {
  const page = await masterClients.units.list({ per_page: 1000 });
  return page.data.map((u) => ({ id: u.id, name: String(u.name ?? '') }));
}

/** Stores a category's image; the answer is the category with its new `image_path`. */
export async function uploadCategoryImage(id: Id, file: File): Promise<MasterRow> {
  const form = new FormData();
  form.append('image', file);
  const path = `master/item-categories/${encodeURIComponent(String(id))}/image`;
  return (await api.post<{ data: MasterRow }>(path, form)).data.data;
}

type Answer = Record<string, unknown>;
const accountPath = (id: Id, name: string) =>
  `master/payment-methods/${encodeURIComponent(String(id))}/${name}`;

/** Re-derives an account's stored balance; the answer carries `balance` (or the credit totals). */
export const resyncAccount = (id: Id) => action('master/payment-methods', id, 'resync-balance');

/** One page of an account's transactions with its pending cheques, parties and opening balance. */
export async function accountTransactions(id: Id, query: Record<string, string | number>): Promise<Answer> {
  return (await api.get<{ data: Answer }>(accountPath(id, 'transactions'), query)).data.data;
}

/** The account pre-selected per form: key → account (its `id`) or null. */
export async function paymentDefaults(): Promise<Record<string, { id: Id } | null>> {
  return (await api.get<{ data: Record<string, { id: Id } | null> }>('master/payment-method-defaults')).data
    .data;
}

export const savePaymentDefaults = (defaults: Record<string, Id | null>) =>
  api.put('master/payment-method-defaults', { defaults });
