import { describe, expect, it } from 'vitest';
import { balancePanel, creditNoteBody, newForm, validate } from './creditNoteForm';

describe('credit note form', () => {
  it.each([
    ['no customer', { customer_id: null, amount: 10 }, 'customer_id', 'Customer is required'],
    ['an amount of 0', { customer_id: 3, amount: 0 }, 'amount', 'Amount must be greater than 0'],
    ['a negative amount', { customer_id: 3, amount: -5 }, 'amount', 'Amount must be greater than 0'],
    ['no amount', { customer_id: 3, amount: null }, 'amount', 'Amount must be greater than 0'],
  ])('refuses %s', (_n, over, field, message) => {
    expect(validate({ ...newForm('2025-06-05'), ...over })[field]).toBe(message);
  });

  it('sends the amount to paise and blank remarks as none', () => {
    expect(creditNoteBody({ customer_id: 3, amount: 120.505, date: '2025-06-05', remarks: '  ' })).toEqual({
      customer_id: 3,
      amount: 120.51,
      date: '2025-06-05',
      remarks: null,
    });
  });

  it.each([
    ['the whole balance settles it', 500, 500, 'Settled', 0],
    ['less than the balance', 500, 200, 'To Receive', 300],
    ['more than the balance', 500, 650, 'To Pay', -150],
    ['a customer already owed', -100, 50, 'To Pay', -150],
    ['no amount yet', 500, null, 'To Receive', 500],
  ])('balance after: %s', (_n, balance, amount, side, after) => {
    const rows = balancePanel(balance, amount);
    expect(rows.map((r) => r.label)).toEqual(['Current Balance', 'Credit Amount', 'Balance After']);
    expect(rows[2]).toEqual({ label: 'Balance After', amount: after, side });
  });

  it('shows nothing until the balance is known', () => {
    expect(balancePanel(null, 100)).toEqual([]);
  });
});
