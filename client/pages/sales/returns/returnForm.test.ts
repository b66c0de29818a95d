import { describe, expect, it } from 'vitest';
import { catalogueEntry, returnLinePrice } from '@/shared/documentFigures';
import {
  changedLine,
  freeLine,
  linesFromInvoice,
  newForm,
  returnBody,
  returnTotals,
  returnableLabel,
  validate,
  type ReturnForm,
  type ReturnLine,
} from './returnForm';

const taxes = [
  { id: 5, name: 'GST 18%', rate: 18 },
  { id: 6, name: 'GST 5%', rate: 5 },
];
const kettle = catalogueEntry(
  {
    id: 7,
    name: 'Kettle',
    tax: taxes[0],
    mrp: 150,
    units: [
      { unit_id: 2, is_base: false, conversion_rate: 6, unit: { id: 2, name: 'Box' } },
      { unit_id: 1, is_base: true, conversion_rate: 1, unit: { id: 1, name: 'Pcs' } },
    ],
    default_sales_unit_id: 2,
    prices: [
      { price_category_id: 3, sale_price: 90, tax_id: 6 },
      { price_category_id: 4, sale_price: 80 },
    ],
  },
  taxes,
);
const catalogue = new Map([[kettle.id, kettle]]);
let n = 0;
const key = () => `k${++n}`;

describe('sales return lines', () => {
  it.each([
    ['the category price with its tax', 3, 540, 6],
    ['a category without its own tax keeps the item tax', 4, 480, 5],
    ['no category: the first listed sale price', null, 540, 5],
  ])('a free line is priced at %s, times the conversion', (_n, category, price, taxId) => {
    expect(returnLinePrice(kettle, category)).toMatchObject({ unit_id: 2, unit_price: price, tax_id: taxId });
  });

  it('a free line of an item without prices is priced at 0', () => {
    expect(returnLinePrice({ ...kettle, prices: [] }, null).unit_price).toBe(0);
  });

  it('loaded lines start at what is returnable, locked, with the discount per unit', () => {
    const lines = linesFromInvoice(
      [
        {
          item_id: 7,
          unit_id: 1,
          quantity: 3,
          max_quantity: 1,
          unit_price: 100,
          tax_id: 5,
          tax_rate: 18,
          discount_amount: 30,
        },
        {
          item_id: 7,
          unit_id: 1,
          quantity: 0,
          unit_price: 100,
          discount_amount: 30,
          item_name: 'Old kettle',
        },
      ],
      catalogue,
      key,
    );
    expect(lines[0]).toMatchObject({
      quantity: 1,
      max_quantity: 1,
      locked: true,
      discount_per_unit: 10,
      tax_rate: 18,
    });
    expect(lines[1]).toMatchObject({
      quantity: 0,
      max_quantity: 0,
      discount_per_unit: 0,
      item_name: 'Old kettle',
    });
  });

  it('an edit of a loaded line changes only its quantity, held between 0 and the returnable', () => {
    const [loaded] = linesFromInvoice(
      [{ item_id: 7, unit_id: 1, quantity: 3, unit_price: 100, tax_id: 5, tax_rate: 18 }],
      catalogue,
      key,
    );
    const edit = (over: Partial<ReturnLine>) => changedLine(loaded, { ...loaded, ...over }, kettle);
    expect(edit({ quantity: 5, unit_price: 1 })).toMatchObject({ quantity: 3, unit_price: 100 });
    expect(edit({ quantity: -2 }).quantity).toBe(0);
    expect(edit({ quantity: 2, tax_id: 6, unit_id: 2 })).toMatchObject({
      quantity: 2,
      tax_id: 5,
      unit_id: 1,
    });
    const free = freeLine({ ...loaded, locked: undefined, max_quantity: undefined }, kettle);
    expect(changedLine(free, { ...free, quantity: 9, unit_price: 120 }, kettle)).toMatchObject({
      quantity: 9,
      unit_price: 120,
    });
  });

  it('the picker shows what is left to return', () => {
    expect(
      returnableLabel({
        id: 4,
        invoice_id: 'INV/2025-26/0004',
        invoice_date: '2025-06-02',
        bill_amount: 354,
        returnable_amount: 142,
      }),
    ).toBe('INV/2025-26/0004 · 2025-06-02 · Returnable: ₹142.00');
  });
});

describe('sales return form', () => {
  const base = (over: Partial<ReturnForm> = {}): ReturnForm => ({
    ...newForm('2025-06-05', 1),
    customer_id: 9,
    payment_method_id: 2,
    items: linesFromInvoice(
      [
        {
          item_id: 7,
          unit_id: 1,
          quantity: 3,
          unit_price: 100,
          tax_id: 5,
          tax_rate: 18,
          discount_amount: 30,
        },
        { item_id: 7, unit_id: 2, quantity: 1, unit_price: 540, tax_id: 5, tax_rate: 18 },
      ],
      catalogue,
      key,
    ),
    ...over,
  });
  const zero = (f: ReturnForm) => ({ ...f, items: f.items.map((l) => ({ ...l, quantity: 0 })) });

  it.each([
    [
      'no invoice, customer or warehouse',
      { customer_id: null },
      'customer_id',
      'Either select an invoice or provide customer and warehouse',
    ],
    [
      'no warehouse without an invoice',
      { warehouse_id: null },
      'customer_id',
      'Either select an invoice or provide customer and warehouse',
    ],
    ['no date', { return_date: '' }, 'return_date', 'Return date is required'],
    ['no payment', { payment_method_id: null }, 'payment_method_id', 'Payment method is required'],
    [
      'due before the return',
      { due_date: '2025-06-04' },
      'due_date',
      'Due date must be after or equal to return date',
    ],
    ['no lines', { items: [] }, 'items', 'At least one item is required'],
  ])('refuses %s', (_n, over, field, message) => {
    expect(validate(base(over as Partial<ReturnForm>))[field]).toBe(message);
  });

  it('refuses a return whose quantities are all 0, and passes one against an invoice without a warehouse', () => {
    expect(validate(zero(base())).items).toBe('Enter return quantity for at least one item');
    expect(validate(base({ invoice_id: 4, customer_id: null, warehouse_id: null }))).toEqual({});
  });

  it('re-sets the round-off to the rupee whenever the total changes', () => {
    const f = base();
    expect(returnTotals(f)).toMatchObject({ discount: 30, total: 955.8, roundOff: 0.2, net: 956 });
    const fewer = {
      ...f,
      items: [changedLine(f.items[0], { ...f.items[0], quantity: 2 }, kettle), f.items[1]],
    };
    expect(returnTotals(fewer)).toMatchObject({ discount: 20, total: 849.6, roundOff: 0.4, net: 850 });
  });

  it('sends only lines with a quantity, and the invoice or else the customer and warehouse', () => {
    const f = base({ items: [{ ...base().items[0], quantity: 0 }, base().items[1]] });
    const sent = returnBody(f, returnTotals(f));
    expect(sent.items).toEqual([
      { item_id: 7, unit_id: 2, quantity: 1, unit_price: 540, conversion_rate: 1, tax_id: 5 },
    ]);
    expect(sent).toMatchObject({ customer_id: 9, warehouse_id: 1, round_off: -0.2 });
    expect(sent).not.toHaveProperty('invoice_id');
    const against = returnBody({ ...f, invoice_id: 4 }, returnTotals(f));
    expect(against.invoice_id).toBe(4);
    expect(against).not.toHaveProperty('customer_id');
  });
});
