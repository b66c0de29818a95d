// What the day-close table shows for each offline sale that became an invoice.
import { formatDateTime } from '@/shared/dates';
import type { SaleRow } from './salesOutbox';

export interface SyncedSaleLine {
  localId: string;
  sn: number;
  slip: string;
  invoiceNo: string;
  party: string;
  total: string;
  captured: string;
}

const rupees = new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function syncedSaleLines(rows: SaleRow[]): SyncedSaleLine[] {
  return rows.map((row, i) => {
    const slip = row.payload?.slip;
    const total = Number(slip?.grandTotal ?? 0);
    const party = typeof slip?.partyName === 'string' ? slip.partyName.trim() : '';
    return {
      localId: row.localId,
      sn: i + 1,
      slip: slip?.reference || '—',
      invoiceNo: row.serverInvoiceId || '—',
      party: party || 'Walk-in',
      total: `Rs ${rupees.format(Number.isFinite(total) ? total : 0)}`,
      // The outbox writes capture times in UTC without a zone.
      captured: formatDateTime(`${row.createdAt.replace(' ', 'T')}Z`),
    };
  });
}
