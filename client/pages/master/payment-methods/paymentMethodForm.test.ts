import { describe, expect, it } from 'vitest';
import {
  accountBody,
  accountDetails,
  availabilityRows,
  creditNet,
  defaultChoices,
  effectiveDefault,
  formFromAccount,
  newAccountForm,
  transactionMode,
  transactionRows,
  validateAccount,
  wholeRupees,
  type AccountForm,
} from './paymentMethodForm';

const bank = (patch: Partial<AccountForm> = {}): AccountForm => ({
  ...newAccountForm(),
  name: 'HDFC',
  has_cheque_facility: true,
  handles: [
    { upi_id: 'shop@hdfc', label: 'Shop QR', contexts: ['pos', 'collection', 'invoice'] },
    { upi_id: 'till@hdfc', label: '', contexts: ['pos'] },
  ],
  ...patch,
});

describe('default payment via', () => {
  it('offers RTGS, Cheque with the facility, then each non-blank handle', () => {
    expect(
      defaultChoices(bank({ handles: [...bank().handles, { upi_id: ' ', label: 'x', contexts: [] }] })),
    ).toEqual([
      { value: 'rtgs', label: 'RTGS / NEFT' },
      { value: 'cheque', label: 'Cheque' },
      { value: 'upi:shop@hdfc', label: 'Shop QR — shop@hdfc' },
      { value: 'upi:till@hdfc', label: 'till@hdfc' },
    ]);
  });
  it.each([
    ['cheque', true, 'cheque'],
    ['cheque', false, 'rtgs'], // the facility turned off while "Cheque" is the default
    ['upi:gone@x', true, 'rtgs'],
    ['upi:till@hdfc', false, 'upi:till@hdfc'],
  ])('%s with cheque facility %s reads %s', (via, cheque, expected) => {
    expect(effectiveDefault(bank({ defaultVia: via, has_cheque_facility: cheque }))).toBe(expected);
  });
});

describe('body', () => {
  it('sends null surfaces when nothing is unticked, and a handle default on that handle only', () => {
    const body = accountBody(bank({ defaultVia: 'upi:till@hdfc', bank_name: '', account_number: ' ' }));
    expect(body).toMatchObject({
      bank_name: null,
      account_number: null,
      has_cheque_facility: true,
      available_contexts: null,
      default_transfer_mode: null,
      upi_ids: [
        { upi_id: 'shop@hdfc', label: 'Shop QR', is_default: false, available_contexts: null },
        { upi_id: 'till@hdfc', label: null, is_default: true, available_contexts: ['pos'] },
      ],
    });
  });
  it.each([
    ['', 'rtgs'],
    ['cheque', 'cheque'],
  ])('default %j sends %s and no handle default', (via, mode) => {
    const body = accountBody(bank({ defaultVia: via, rtgs: ['collection', 'invoice'] }));
    expect(body.default_transfer_mode).toBe(mode);
    expect((body.upi_ids as { is_default: boolean }[]).every((h) => !h.is_default)).toBe(true);
    expect(body.available_contexts).toEqual({ rtgs: ['collection', 'invoice'] });
  });
  it('marks every UPI handle default and restricts "This method"', () => {
    const body = accountBody({ ...bank({ type: 'upi' }), self: ['pos'] });
    expect(body.available_contexts).toEqual({ self: ['pos'] });
    expect((body.upi_ids as { is_default: boolean }[]).map((h) => h.is_default)).toEqual([true, true]);
  });
  it.each([
    [
      'credit',
      { name: 'Credit', type: 'credit', opening_receivable: 100, opening_payable: 40, is_active: true },
    ],
    ['cash', { name: 'Cash', type: 'cash', opening_balance: 5, is_active: true }],
  ])('%s sends its own figures', (type, expected) => {
    const f = { ...newAccountForm(), type, opening_balance: 5, opening_receivable: 100, opening_payable: 40 };
    expect(accountBody(f as AccountForm)).toEqual(expected);
  });
  it('reads an account back into the same form', () => {
    const f = bank({ defaultVia: 'upi:till@hdfc', cheque: ['invoice'] });
    expect(formFromAccount({ ...accountBody(f), id: 3 })).toMatchObject({
      id: 3,
      defaultVia: 'upi:till@hdfc',
      cheque: ['invoice'],
      handles: f.handles.map((h) => ({ ...h })),
    });
  });
});

describe('validation and rows', () => {
  it.each([
    [{ name: ' ' }, true, ['Account name is required']],
    [{ type: '' as const }, true, ['Account type is required']],
    [{ type: 'upi' as const, handles: [] }, true, ['UPI ID is required']],
    [
      { type: 'wallet' as const, handles: [{ upi_id: '', label: '', contexts: [] }] },
      false,
      ['UPI ID cannot be empty'],
    ],
    [
      { handles: [{ upi_id: ' ', label: '', contexts: [] }] },
      false,
      ['All UPI ID entries must have a value'],
    ],
    [{ type: 'cash' as const, name: '', handles: [] }, false, []],
  ])('%o (new %s) → %o', (patch, isNew, errors) => {
    expect(validateAccount(bank(patch as Partial<AccountForm>), isNew)).toEqual(errors);
  });
  it('offers Cheque in "Available in" only with the facility', () => {
    expect(availabilityRows(bank({ has_cheque_facility: false })).map((r) => r.label)).toEqual([
      'RTGS / NEFT',
      'Shop QR',
      'till@hdfc',
    ]);
    expect(availabilityRows(bank({ type: 'wallet' }))).toEqual([{ key: 'self', label: 'This method' }]);
  });
});

describe('list readings', () => {
  it.each([
    [500, 200, 300, 'Net Receivable'],
    [100, 100, 0, 'Net Receivable'],
    [100, 250, -150, 'Net Payable'],
  ])('receivable %d payable %d → %d %s', (rcv, pay, net, label) => {
    expect(creditNet(rcv, pay)).toEqual({ net, label });
  });
  it.each([
    [1234567.6, '₹12,34,568'],
    [-2500, '-₹2,500'],
    [null, '₹0'],
  ])('%s reads %s', (v, out) => expect(wholeRupees(v)).toBe(out));
  it.each([
    [{ type: 'bank', bank_name: 'HDFC Bank', account_number: '50200012345678' }, 'HDFC Bank •••• 5678'],
    [{ type: 'bank' }, '—'],
    [{ type: 'upi', upi_ids: [{ upi_id: 'a@b', label: 'Shop' }, { upi_id: 'c@d' }] }, 'Shop: a@b +1 more'],
    [{ type: 'wallet', upi_ids: [{ upi_id: 'w@p' }] }, 'w@p'],
    [{ type: 'cash' }, '—'],
  ])('details of %o', (a, out) => expect(accountDetails(a)).toBe(out));
});

describe('transactions drawer rows', () => {
  const answer = {
    data: [
      {
        id: 'a',
        date: '2026-12-17',
        time: '14:05:00',
        type: 'PAYMENT_RECEIPT',
        reference_id: 4,
        reference_type: 'PAYMENT_RECEIPT',
        upi_label: 'Shop QR',
        amount_in: 750,
        balance: 9000,
        party_name: 'Om',
      },
      {
        id: 'b',
        date: '2026-12-15',
        type: 'SALES_PAYMENT',
        reference_id: 9,
        reference_type: 'POS',
        is_cheque: true,
        amount_in: 100,
        balance: 8250,
      },
      {
        id: 'c',
        date: '2026-12-15',
        type: 'CHEQUE_BOUNCE',
        reference_id: 3,
        reference_type: 'PAYMENT_RECEIPT',
        amount_out: 5000,
        balance: 8150,
      },
    ],
    pending_cheques: [
      {
        id: 'p',
        date: '2026-12-15',
        type: 'BILL_PAYMENT',
        reference_id: 7,
        reference_type: 'BILL_PAYMENT',
        is_cheque: true,
        amount_out: 1200,
        is_pending: true,
      },
      {
        id: 'q',
        date: '2026-12-18',
        type: 'BILL_PAYMENT',
        reference_id: 8,
        reference_type: 'BILL_PAYMENT',
        is_cheque: true,
        amount_out: 50,
        is_pending: true,
      },
    ],
  };

  it('sorts newest first with completed rows before pending ones on a date', () => {
    const rows = transactionRows(answer, 'bank');
    expect(rows.map((r) => r.key)).toEqual(['q', 'a', 'b', 'c', 'p']);
    expect(rows.map((r) => r.mode)).toEqual(['Cheque', 'UPI', 'Cheque', 'RTGS / NEFT', 'Cheque']);
    expect(rows[0]).toMatchObject({ pending: true, balance: null, date: '18 Dec 26', party: '—' });
  });

  it.each([
    ['a', { type: 'PAYMENT_RECEIPT', id: 4 }],
    ['b', { type: 'POS', id: 9 }],
    ['c', null],
    ['p', { type: 'BILL_PAYMENT', id: 7 }],
  ])('row %s opens %o', (key, opens) => {
    expect(transactionRows(answer, 'bank').find((r) => r.key === key)?.opens).toEqual(opens);
  });

  it('gives no badge to plain rows of a cash account', () => {
    expect(transactionMode({}, 'cash')).toBe('');
    expect(transactionRows(null, 'cash')).toEqual([]);
  });
});
