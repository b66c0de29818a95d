import { describe, expect, it } from 'vitest';
import { paymentModes, paymentNames } from './paymentCell';

const bank = { name: 'HDFC Current', type: 'bank', account_number: '50100012345678' };
const upiOnly = { name: 'Shop UPI', type: 'bank', account_number: null };

describe('payment cell', () => {
  it.each([
    [{ payment_method: bank }, 'HDFC Current ···5678'],
    [{ payment_method: upiOnly, payment_method_upi_id: 'shop@okaxis' }, 'Shop UPI ···axis'],
    [{ payment_method: { name: 'Cash', type: 'cash' } }, 'Cash'],
    [
      {
        payment_method: bank,
        payment_transactions: [
          { amount: 100, payment_method: { name: 'Cash', type: 'cash' } },
          { amount: 50, payment_method: bank },
        ],
      },
      'Cash, HDFC Current ···5678',
    ],
    [{}, '—'],
  ])('name form of %j is %s', (doc, text) => {
    expect(paymentNames(doc)).toBe(text);
  });

  it.each([
    [{ payment_method: bank, is_cheque: true, cheque_status: 'pending' }, 'CHEQUE', 'warning'],
    [{ payment_method: bank, is_cheque: true, cheque_status: 'cleared' }, 'CHEQUE', 'success'],
    [{ payment_method: bank, is_cheque: true, cheque_status: 'bounced' }, 'CHEQUE', 'danger'],
    [{ payment_method: upiOnly, payment_method_upi_id: 'shop@okaxis' }, 'UPI', null],
    [{ payment_method: bank }, 'bank', null],
  ])('mode form of %j is %s with status tone %s', (doc, mode, tone) => {
    const [cell] = paymentModes(doc);
    expect([cell.mode, cell.status?.tone ?? null]).toEqual([mode, tone]);
  });
});
