// Day close rules: the header line, the filters applied on the device, and the batch summary.

export interface UninvoicedSale {
  id: number;
  customer_name: string | null;
  items_count?: number;
  line_items?: unknown[];
  bill_amount: number;
  payment_summary?: { name: string; amount: number }[];
  created_by_user?: { id: number; name: string } | null;
  created_at: string;
}

const grouped = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function rupeesText(n: number): string {
  return `Rs ${grouped.format(Number(n) || 0)}`;
}

export function description(list: UninvoicedSale[]): string {
  if (!list.length) return 'Uninvoiced sales synced from all counters';
  const total = list.reduce((s, d) => s + (Number(d.bill_amount) || 0), 0);
  return `${list.length} uninvoiced · ${rupeesText(total)} — match cash, then create invoices`;
}

export function partyOf(d: { customer_name: string | null }): string {
  return d.customer_name?.trim() || 'Walk-in';
}

export interface DayCloseFilters {
  party: string;
  creatorId: number | null;
  /** Local calendar dates, inclusive. */
  between: [string, string] | null;
}

function localDay(date: string, end: boolean): number {
  const [y, m, d] = date.split('-').map(Number);
  return end ? new Date(y, m - 1, d, 23, 59, 59, 999).getTime() : new Date(y, m - 1, d).getTime();
}

export function applyFilters(list: UninvoicedSale[], f: DayCloseFilters): UninvoicedSale[] {
  const party = f.party.trim().toLowerCase();
  const from = f.between ? localDay(f.between[0], false) : null;
  const to = f.between ? localDay(f.between[1], true) : null;
  return list.filter((d) => {
    if (party && !partyOf(d).toLowerCase().includes(party)) return false;
    if (f.creatorId !== null && d.created_by_user?.id !== f.creatorId) return false;
    if (from !== null && to !== null) {
      const at = Date.parse(d.created_at);
      if (!(at >= from && at <= to)) return false;
    }
    return true;
  });
}

/** The toast after a batch: all through, or "<ok> of <total> invoiced, <failed> failed.". */
export function batchSummary(
  ok: number,
  total: number,
): { success: boolean; summary: string; detail?: string } {
  if (ok === total) return { success: true, summary: 'Invoices created' };
  const failed = total - ok;
  return {
    success: false,
    summary: 'Some sales failed',
    detail: `${ok} of ${total} invoiced${failed ? `, ${failed} failed` : ''}.`,
  };
}
