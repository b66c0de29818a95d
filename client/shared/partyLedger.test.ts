import { describe, expect, it } from 'vitest';
import { buildLedgerRows, canViewPayment, ledgerDateKey } from './partyLedger';

const txn = (over: Record<string, unknown>) => ({
  id: 1,
  date: '01/04/2026',
  time: '10:00:00',
  transaction_type: 'POS',
  reference_id: 1,
  debit: 0,
  credit: 0,
  running_balance: 0,
  is_reversal: false,
  is_deleted: false,
  ...over,
});

describe('ledger rows', () => {
  const answer = {
    transactions: [
      txn({ id: 1, transaction_type: 'OPENING_BALANCE', reference_id: null, running_balance: 100 }),
      txn({
        id: 2,
        date: '05/04/2026',
        transaction_type: 'POS',
        reference_id: 50,
        debit: 300,
        running_balance: 400,
      }),
      txn({
        id: 3,
        date: '06/04/2026',
        transaction_type: 'SALES_PAYMENT',
        reference_id: 60,
        credit: 300,
        running_balance: 100,
      }),
      txn({
        id: 4,
        date: '09/04/2026',
        transaction_type: 'SALES_PAYMENT',
        reference_id: 60,
        debit: 300,
        running_balance: 400,
        is_reversal: true,
        reversal_reason: 'Cheque bounced',
      }),
      txn({
        id: 5,
        date: '09/04/2026',
        transaction_type: 'BOUNCE_CHARGE',
        reference_id: 61,
        debit: 50,
        running_balance: 450,
      }),
      txn({
        id: 6,
        date: '10/04/2026',
        transaction_type: 'POS',
        reference_id: 70,
        debit: 80,
        is_deleted: true,
      }),
      // Text order of these dates is the opposite of their calendar order.
      txn({
        id: 7,
        date: '02/05/2026',
        time: '09:00:00',
        transaction_type: 'POS',
        reference_id: 80,
        running_balance: 500,
      }),
      txn({
        id: 8,
        date: '02/05/2026',
        time: '18:30:00',
        transaction_type: 'POS',
        reference_id: 81,
        running_balance: 600,
      }),
    ],
    pending_cheques: [{ id: 9, date: '02/05/2026', time: '18:30:00', credit: 200, invoice_id: 'CHQ-1' }],
  };

  it('marks a bounced payment once with the reversal balance, drops the rest, sorts on four keys', () => {
    const rows = buildLedgerRows(answer);
    expect(rows.map((r) => [r.key, r.balance, r.bounced, r.pending])).toEqual([
      ['t-8', 600, false, false],
      ['p-9', null, false, true],
      ['t-7', 500, false, false],
      ['t-5', 450, false, false],
      ['t-3', 400, true, false],
      ['t-2', 400, false, false],
    ]);
  });

  it('reads dates as calendar days and knows which rows open a payment', () => {
    expect(ledgerDateKey('02/05/2026')).toBeGreaterThan(ledgerDateKey('30/04/2026'));
    expect(ledgerDateKey('garbage')).toBe(0);
    const rows = buildLedgerRows(answer);
    expect(rows.filter(canViewPayment).map((r) => r.key)).toEqual(['t-5', 't-3']);
    expect(buildLedgerRows(null)).toEqual([]);
  });
});
