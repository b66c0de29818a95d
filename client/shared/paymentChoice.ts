// The payment account picker's rules, shared by every form that takes a payment: the choices a
// context offers (a bank account opens into "RTGS / NEFT", "Cheque" and its UPI ids), the hint
// beside the label, and the reference field a choice asks for.
import { api } from '@/core/api/client';

export type PaymentContext = 'pos' | 'collection' | 'invoice';

export interface PaymentAccount {
  id: number;
  name: string;
  type: string;
  is_active?: boolean;
  has_cheque_facility?: boolean;
  account_number?: string | null;
  upi_ids?: { upi_id: string; label?: string | null; available_contexts?: string[] | null }[] | null;
  available_contexts?: { rtgs?: string[] | null; cheque?: string[] | null; self?: string[] | null } | null;
}

export interface PaymentChoice {
  /** Unique among the choices: "<id>", "<id>:rtgs", "<id>:cheque" or "<id>:upi:<upi id>". */
  key: string;
  payment_method_id: number;
  type: string;
  is_cheque: boolean;
  upi_id: string | null;
  upi_label: string | null;
  /** The account's name, for a bank's sub-choices followed by the way of paying. */
  label: string;
}

const offered = (contexts: string[] | null | undefined, context: PaymentContext) =>
  !Array.isArray(contexts) || contexts.includes(context);

/** Every choice of the active accounts in a context, in the accounts' order; credit left out when asked. */
export function paymentChoices(
  accounts: PaymentAccount[],
  context: PaymentContext,
  options: { noCredit?: boolean } = {},
): PaymentChoice[] {
  const out: PaymentChoice[] = [];
  for (const a of accounts) {
    if (a.is_active === false || !offered(a.available_contexts?.self, context)) continue;
    if (options.noCredit && a.type === 'credit') continue;
    const base = { payment_method_id: a.id, type: a.type, is_cheque: false, upi_id: null, upi_label: null };
    if (a.type !== 'bank') {
      out.push({ ...base, key: String(a.id), label: a.name });
      continue;
    }
    if (offered(a.available_contexts?.rtgs, context))
      out.push({ ...base, key: `${a.id}:rtgs`, label: `${a.name} · RTGS / NEFT` });
    if (a.has_cheque_facility && offered(a.available_contexts?.cheque, context))
      out.push({ ...base, key: `${a.id}:cheque`, is_cheque: true, label: `${a.name} · Cheque` });
    for (const h of a.upi_ids ?? []) {
      if (!h.upi_id || !offered(h.available_contexts, context)) continue;
      const upiLabel = h.label?.trim() || null;
      out.push({
        ...base,
        key: `${a.id}:upi:${h.upi_id}`,
        upi_id: h.upi_id,
        upi_label: upiLabel,
        label: `${a.name} · ${upiLabel ? `${upiLabel}: ${h.upi_id}` : h.upi_id}`,
      });
    }
  }
  return out;
}

/** The hint beside "Payment" for a bank account's choice; nothing for other accounts. */
export function bankHint(choice: PaymentChoice | null | undefined): string {
  if (!choice || choice.type !== 'bank') return '';
  if (choice.upi_id)
    return `UPI · ${choice.upi_label ? `${choice.upi_label}: ${choice.upi_id}` : choice.upi_id}`;
  return choice.is_cheque ? 'Cheque' : 'RTGS/NEFT';
}

/** The reference field a choice asks for: none for cash and credit. */
export function referenceField(
  choice: PaymentChoice | null | undefined,
): { label: string; placeholder: string } | null {
  if (!choice || choice.type === 'cash' || choice.type === 'credit') return null;
  return choice.is_cheque
    ? { label: 'Cheque No.', placeholder: 'Cheque number…' }
    : { label: 'Ref / UTR No.', placeholder: 'UTR, txn ID…' };
}

const ACCOUNTS_TTL_MS = 10 * 60 * 1000;
let accountsCache: { at: number; accounts: Promise<PaymentAccount[]> } | null = null;

/** The tenant's payment accounts, shared by every picker for ten minutes. */
export function loadPaymentAccounts(): Promise<PaymentAccount[]> {
  if (!accountsCache || Date.now() - accountsCache.at > ACCOUNTS_TTL_MS) {
    const accounts = api
      .get<{ data: { data?: PaymentAccount[] } }>('master/payment-methods', { per_page: 100 })
      .then((r) => r.data.data.data ?? []);
    accountsCache = { at: Date.now(), accounts };
    accounts.catch(() => (accountsCache = null));
  }
  return accountsCache.accounts;
}
