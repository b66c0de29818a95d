// The rows of an item's Transactions tab: the two legs of a transfer (linked by their reference)
// read as one row naming both warehouses, with the receiving leg's quantity and balance.
import type { ItemTransaction } from '@/shared/itemsApi';

export interface TransactionView {
  key: string;
  date: string;
  warehouse: string;
  reference: string;
  type: string;
  quantity: number;
  balance: number;
  remarks: string;
  voided: boolean;
  reversal: boolean;
  source: ItemTransaction;
}

const nameOf = (t: ItemTransaction) => String(t.warehouse?.name ?? '') || '—';

export function transactionRows(list: readonly ItemTransaction[]): TransactionView[] {
  const legs = new Map<string, ItemTransaction[]>();
  for (const t of list) {
    if (t.type !== 'transfer' || t.reference_id === null || t.reference_id === undefined) continue;
    const key = `${String(t.reference_id)}|${t.is_reversal ? 'r' : ''}`;
    legs.set(key, [...(legs.get(key) ?? []), t]);
  }
  const out: TransactionView[] = [];
  const done = new Set<string>();
  for (const t of list) {
    const view: TransactionView = {
      key: String(t.id ?? out.length),
      date: String(t.created_at ?? t.date ?? ''),
      warehouse: nameOf(t),
      reference: String(t.reference_number ?? ''),
      type: String(t.type ?? ''),
      quantity: Number(t.quantity ?? 0),
      balance: Number(t.balance ?? 0),
      remarks: String(t.remarks ?? ''),
      voided: t.is_voided === true,
      reversal: t.is_reversal === true,
      source: t,
    };
    const key = `${String(t.reference_id)}|${t.is_reversal ? 'r' : ''}`;
    const pair = t.type === 'transfer' ? legs.get(key) : undefined;
    if (pair && pair.length === 2) {
      if (done.has(key)) continue;
      done.add(key);
      const into = pair.find((l) => Number(l.quantity ?? 0) >= 0) ?? pair[1];
      const from = pair.find((l) => l !== into) ?? pair[0];
      view.warehouse = `${nameOf(from)} → ${nameOf(into)}`;
      view.quantity = Number(into.quantity ?? 0);
      view.balance = Number(into.balance ?? 0);
      view.key = `transfer-${key}`;
      view.source = into;
    }
    out.push(view);
  }
  return out;
}
