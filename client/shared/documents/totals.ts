// What the totals panel reads beyond the figures themselves: the line under "Amount Received".
import { round2 } from '@/shared/money';

export interface BalanceLine {
  label: 'Balance Due' | 'Overpaid';
  amount: number;
  tone: 'danger' | 'warning';
}

/** "Balance Due" (red) or "Overpaid" (orange) once a receipt is entered; nothing when they match. */
export function balanceLine(
  roundedTotal: number,
  receipt: number | string | null | undefined,
): BalanceLine | null {
  if (receipt === null || receipt === undefined || String(receipt).trim() === '') return null;
  const diff = round2(roundedTotal - (Number(receipt) || 0));
  if (diff > 0) return { label: 'Balance Due', amount: diff, tone: 'danger' };
  if (diff < 0) return { label: 'Overpaid', amount: -diff, tone: 'warning' };
  return null;
}
