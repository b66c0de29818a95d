import { describe, expect, it } from 'vitest';
import {
  accountBlock,
  chequeStatus,
  receiptModeKey,
  receiptTypeInfo,
  separatePaymentDate,
} from './txnReceipt';

const bank = {
  type: 'bank',
  bank_name: 'HDFC Bank',
  account_number: '50200012345678',
  upi_ids: [
    { upi_id: 'shop@hdfc', label: 'Shop QR' },
    { upi_id: 'bare@hdfc', label: null },
  ],
};

describe('receipt window', () => {
  it.each([
    ['SALES_PAYMENT', 'Payment Receipt', 'sales/payment-receipts', 'payment-receipt'],
    ['PAYMENT_RECEIPT', 'Payment Receipt', 'sales/payment-receipts', 'payment-receipt'],
    ['PURCHASE_PAYMENT', 'Bill Payment', 'purchase/bill-payments', 'purchase-bill-receipt'],
    ['BOUNCE_CHARGE', 'Bill Payment', 'purchase/bill-payments', 'purchase-bill-receipt'],
  ])('%s opens as %s', (type, title, path, printType) => {
    expect(receiptTypeInfo(type)).toMatchObject({ title, path, printType });
  });
  it('knows no other type', () => expect(receiptTypeInfo('SALES_INVOICE')).toBeNull());

  it.each([
    [{ is_cheque: true, payment_method: bank, payment_method_upi_id: 'shop@hdfc' }, 'CHEQUE'],
    [{ payment_method: bank, payment_method_upi_id: 'shop@hdfc' }, 'UPI'],
    [{ payment_method: bank }, 'bank'],
    [{ payment_method: { type: 'cash' } }, 'cash'],
  ])('mode of %o is %s', (doc, key) => expect(receiptModeKey(doc)).toBe(key));

  it.each([
    [
      { is_cheque: true, cheque_status: 'bounced' },
      { label: 'Bounced', tone: 'danger' },
    ],
    [
      { is_cheque: true, cheque_status: 'pending' },
      { label: 'Pending', tone: 'warning' },
    ],
    [
      { is_cheque: true, cheque_status: 'cleared' },
      { label: 'Cleared', tone: 'success' },
    ],
    [{ is_cheque: false, cheque_status: 'cleared' }, null],
  ])('status of %o', (doc, status) => expect(chequeStatus(doc)).toEqual(status));

  it.each([
    [
      { payment_method: bank, payment_method_upi_id: 'shop@hdfc' },
      { bank: 'HDFC Bank', account: '···5678', upi: 'Shop QR' },
    ],
    [
      { payment_method: bank, payment_method_upi_id: 'bare@hdfc' },
      { bank: 'HDFC Bank', account: '···5678', upi: 'bare@hdfc' },
    ],
    [
      { payment_method: { type: 'upi', upi_ids: [{ upi_id: 'a@b' }] } },
      { bank: '—', account: '—', upi: '—' },
    ],
    [{ payment_method: { type: 'cash' } }, null],
  ])('account block of %o', (doc, block) => expect(accountBlock(doc)).toEqual(block));

  it('shows the payment date only when it differs', () => {
    expect(separatePaymentDate({ date: '2026-06-01', payment_date: '2026-06-01' })).toBeNull();
    expect(separatePaymentDate({ date: '2026-06-01', payment_date: '2026-06-03' })).toBe('2026-06-03');
    expect(separatePaymentDate({ date: '2026-06-01' })).toBeNull();
  });
});
