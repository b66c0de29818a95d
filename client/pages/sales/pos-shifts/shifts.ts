// POS shifts: the list's figures, colours and filters, and the Z-report's rows.

export interface PosShift {
  id: number;
  operator_id: number;
  operator_name: string | null;
  is_handover: boolean;
  closed_by_name: string | null;
  device_label: string | null;
  opened_at: string;
  closed_at: string | null;
  opening_float: number;
  expected_cash: number | null;
  counted_cash: number | null;
  variance: number | null;
  status: 'open' | 'closed';
  note: string | null;
}

export interface ShiftSummary {
  opening_float: number;
  cash_sales: number;
  pay_in_total: number;
  pay_out_total: number;
  total_collected: number;
  expected_cash: number;
  tender_breakdown: Record<string, number>;
}

export interface CashMovement {
  id: number;
  type: 'pay_in' | 'pay_out';
  reason: string | null;
  amount: number;
}

/** Green above zero, red below, neutral at zero, judged on the amount rounded to paise. */
export function varianceTone(v: number | null | undefined): 'positive' | 'negative' | 'neutral' {
  if (v === null || v === undefined) return 'neutral';
  const paise = Math.round(Number(v) * 100);
  return paise > 0 ? 'positive' : paise < 0 ? 'negative' : 'neutral';
}

export function serialNumber(page: number, pageSize: number, index: number): number {
  return (page - 1) * pageSize + index + 1;
}

export function handoverTip(s: Pick<PosShift, 'closed_by_name'>): string {
  return s.closed_by_name ? `Closed by ${s.closed_by_name}` : 'Closed by another operator';
}

export interface ShiftFilters {
  operatorId: number | null;
  status: '' | 'open' | 'closed';
  openedBetween: [string, string] | null;
}

/** The query the list is asked with; empty filters are left out. */
export function shiftQuery(f: ShiftFilters, page: number, perPage: number): Record<string, string | number> {
  const q: Record<string, string | number> = { page, per_page: perPage };
  if (f.operatorId !== null) q.operator_id = f.operatorId;
  if (f.status) q.status = f.status;
  if (f.openedBetween) {
    q.date_from = f.openedBetween[0];
    q.date_to = f.openedBetween[1];
  }
  return q;
}

/** The "Payment Methods" rows of a Z-report: every tender but the total, then the total. */
export function tenderRows(b: Record<string, number> | null | undefined): { key: string; amount: number }[] {
  const rows = Object.entries(b ?? {})
    .filter(([k]) => k !== 'total')
    .map(([key, amount]) => ({ key, amount: Number(amount) || 0 }));
  if (b && 'total' in b) rows.push({ key: 'total', amount: Number(b.total) || 0 });
  return rows;
}

/** The force-close body: the count and the trimmed note, left out when empty. */
export function forceCloseBody(counted: number, note: string): { counted_cash: number; note?: string } {
  const trimmed = note.trim();
  return trimmed ? { counted_cash: counted, note: trimmed } : { counted_cash: counted };
}

export function forceCloseIntro(operator: string | null | undefined): string {
  return `Closing ${operator || 'operator'}'s open shift on your behalf (operator gone or device unreachable). Count the physical till and enter the amount — the over/short posts to the books and this is logged against your name.`;
}
