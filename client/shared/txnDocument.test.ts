import { describe, expect, it } from 'vitest';
import { itemsTable, lastFour, shownRoundOff, sidePanel, txnTypeInfo, txnTypeOfFamily } from './txnDocument';

describe('document window', () => {
  it.each([
    // lines and fare coming to 999.30 against a bill of 1000 show 0.70; at 998.80 the gap is 1.20
    {
      items: [
        { quantity: 1, unit_price: 750, tax_rate: 18 },
        { quantity: 1, unit_price: 114.3 },
      ],
      fare: 0,
      bill: 1000,
      round: 0.7,
    },
    { items: [{ quantity: 2, unit_price: 449.4 }], fare: 100, bill: 1000, round: 0 },
    {
      items: [{ quantity: 1, unit_price: 999.3, tax_rate: 18, is_tax_inclusive: true }],
      fare: 0,
      bill: 1000,
      round: 0.7,
    },
    { items: [], fare: 0, bill: 1000, round: 0 },
  ])(
    'implied round-off of $items with fare $fare against $bill is $round',
    ({ items, fare, bill, round }) => {
      expect(shownRoundOff({ items, fare, bill_amount: bill, round_off: 0 })).toBe(round);
    },
  );

  it('keeps a stored round-off', () => {
    expect(shownRoundOff({ round_off: -0.24, items: [{ quantity: 1, unit_price: 5 }], bill_amount: 1 })).toBe(
      -0.24,
    );
  });

  it('builds the items table: discount off the value, tax by the line rule, exclusive tax added', () => {
    const table = itemsTable({
      items: [
        { item: { name: 'Soap' }, quantity: 1, unit_price: 118, tax_rate: 18, is_tax_inclusive: true },
        { item_name: 'Oil', quantity: 2, unit_price: 50, discount_amount: 10, tax_rate: 5 },
        { item_name: 'Bag', quantity: 1, unit_price: 20 },
      ],
      bill_amount: 236.5,
      receipt_amount: 200,
      fare: 0,
      round_off: 0.03,
    });
    expect(table.rows.map((r) => [r.name, r.taxText, r.tax, r.amount])).toEqual([
      ['Soap', '18% Incl.', 18, 118],
      ['Oil', '5% Excl.', 4.5, 94.5],
      ['Bag', '—', null, 20],
    ]);
    expect(table).toMatchObject({
      subtotal: 238,
      discount: 10,
      tax: 22.5,
      roundOff: 0.03,
      paid: 200,
      balanceDue: 36.5,
    });
  });

  it('reads types, families, the party and the account tail', () => {
    expect(txnTypeInfo('PURCHASE_RETURN')).toMatchObject({
      title: 'Purchase Return',
      partyLabel: 'Vendor',
      dateLabel: 'Return Date',
    });
    expect(txnTypeInfo('QUOTE')).toBeNull();
    expect([txnTypeOfFamily('sales/pos-invoices'), txnTypeOfFamily('opening/items')]).toEqual(['POS', null]);
    expect(
      sidePanel({ customer: null, customer_name: '', invoice_date: '2025-04-05', narration: 'Thanks' }),
    ).toMatchObject({
      party: 'Walk-in',
      date: '2025-04-05',
      note: 'Thanks',
    });
    expect(lastFour('9876543210')).toBe(' ···3210');
  });
});
