// The party details drawer's ledger rows, built from the ledger answer: bounced payments marked
// once with their reversal's balance, reversals, openings and deleted rows left out, pending
// cheques added, newest first.
type Txn = Record<string, unknown>;

export interface LedgerRow {
  key: string;
  id: number;
  date: string;
  time: string;
  type: string;
  referenceId: number | string | null;
  invoiceId: string;
  mode: string;
  debit: number;
  credit: number;
  balance: number | null;
  bounced: boolean;
  pending: boolean;
}

export const BOUNCE_REASON = 'Cheque bounced';
const VIEWABLE = new Set(['SALES_PAYMENT', 'PURCHASE_PAYMENT', 'BOUNCE_CHARGE']);

const num = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** "DD/MM/YYYY" as a number that sorts by date (YYYYMMDD); 0 when unreadable. */
export function ledgerDateKey(date: unknown): number {
  const m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(text(date).trim());
  return m ? Number(m[3]) * 10000 + Number(m[2]) * 100 + Number(m[1]) : 0;
}

export function canViewPayment(row: Pick<LedgerRow, 'type' | 'referenceId'>): boolean {
  return VIEWABLE.has(row.type) && row.referenceId !== null && row.referenceId !== '';
}

export function buildLedgerRows(
  answer: { transactions?: Txn[]; pending_cheques?: Txn[] } | null | undefined,
): LedgerRow[] {
  const transactions = answer?.transactions ?? [];
  const bouncedBalance = new Map<string, number>();
  for (const t of transactions) {
    if (
      t.is_reversal &&
      t.reference_id !== null &&
      t.reference_id !== undefined &&
      t.reversal_reason === BOUNCE_REASON
    ) {
      bouncedBalance.set(`${text(t.transaction_type)}-${text(t.reference_id)}`, num(t.running_balance));
    }
  }
  const rows: LedgerRow[] = [];
  for (const t of transactions) {
    if (t.transaction_type === 'OPENING_BALANCE' || t.is_reversal || t.is_deleted) continue;
    const key = `${text(t.transaction_type)}-${text(t.reference_id)}`;
    const bounced = bouncedBalance.has(key);
    rows.push({
      key: `t-${text(t.id)}`,
      id: num(t.id),
      date: text(t.date),
      time: text(t.time),
      type: text(t.transaction_type),
      referenceId: (t.reference_id as number | string | null | undefined) ?? null,
      invoiceId: text(t.invoice_id),
      mode: text(t.mode),
      debit: num(t.debit),
      credit: num(t.credit),
      balance: bounced ? (bouncedBalance.get(key) as number) : num(t.running_balance),
      bounced,
      pending: false,
    });
  }
  for (const c of answer?.pending_cheques ?? []) {
    rows.push({
      key: `p-${text(c.id)}`,
      id: num(c.id),
      date: text(c.date),
      time: text(c.time),
      type: text(c.transaction_type ?? c.type),
      referenceId: (c.reference_id as number | string | null | undefined) ?? null,
      invoiceId: text(c.invoice_id ?? c.cheque_number),
      mode: text(c.mode) || 'Cheque',
      debit: num(c.debit),
      credit: num(c.credit),
      balance: null,
      bounced: false,
      pending: true,
    });
  }
  return rows.sort(
    (a, b) =>
      ledgerDateKey(b.date) - ledgerDateKey(a.date) ||
      b.time.localeCompare(a.time) ||
      Number(a.pending) - Number(b.pending) ||
      b.id - a.id,
  );
}
