// The credit note editor's rules: a plain amount against a customer, its validation, the body
// sent, and the balance panel ("Current Balance", "Credit Amount", "Balance After").
import { balanceLabel, round2, type BalanceLabel } from '@/shared/money';

export interface CreditNoteForm {
  customer_id: number | null;
  amount: number | null;
  date: string;
  remarks: string;
}

export type FieldErrors = Record<string, string>;

export function newForm(today: string): CreditNoteForm {
  return { customer_id: null, amount: null, date: today, remarks: '' };
}

export function validate(form: CreditNoteForm): FieldErrors {
  const e: FieldErrors = {};
  if (form.customer_id === null) e.customer_id = 'Customer is required';
  if (!(Number(form.amount) > 0)) e.amount = 'Amount must be greater than 0';
  if (!form.date) e.date = 'Date is required';
  return e;
}

export function creditNoteBody(form: CreditNoteForm): Record<string, unknown> {
  return {
    customer_id: form.customer_id,
    amount: round2(form.amount),
    date: form.date,
    remarks: form.remarks.trim() || null,
  };
}

export interface BalanceRow {
  label: 'Current Balance' | 'Credit Amount' | 'Balance After';
  amount: number;
  side: BalanceLabel;
}

/**
 * The panel once the customer's balance is known: the balance, the note (taking it down) and
 * what is left, each read by its sign — "To Receive", "To Pay" or "Settled".
 */
export function balancePanel(balance: number | null, amount: number | null): BalanceRow[] {
  if (balance === null) return [];
  const credit = Math.max(0, Number(amount) || 0);
  const after = round2(balance - credit);
  return [
    { label: 'Current Balance', amount: balance, side: balanceLabel(balance) },
    { label: 'Credit Amount', amount: -credit, side: balanceLabel(-credit) },
    { label: 'Balance After', amount: after, side: balanceLabel(after) },
  ];
}
