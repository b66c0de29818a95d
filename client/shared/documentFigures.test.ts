import { describe, expect, it } from 'vitest';
import cases from './money-cases.json';
import {
  autoRoundOff,
  billTotals,
  blockingMessages,
  catalogueEntry,
  changeUnit,
  creditGuard,
  discountPerUnit,
  documentDiscount,
  invoiceTotals,
  lineTax,
  orderTotals,
  posTotals,
  priceLine,
  purchaseOrderTotals,
  purchaseReturnTotals,
  quotationTotals,
  salesReturnTotals,
  stockGuard,
  taxOrder,
  unitOrder,
  type InvoiceInput,
  type ItemRecord,
  type PosTotalsInput,
} from './documentFigures';

// The worked bills the server's tests check too: a document totals the same on the device and on the server.
describe('shared worked cases', () => {
  it.each(cases.pos_totals.map((c) => [c.name, c] as const))('pos: %s', (_name, c) => {
    const input: PosTotalsInput = {
      lines: c.lines,
      discount_type: c.discount_type as PosTotalsInput['discount_type'],
      discount_value: c.discount_value,
      fare: c.fare,
      interState: c.party_state !== null && c.party_state !== '27',
    };
    expect(posTotals(input)).toEqual(c.expect);
  });

  it.each(cases.invoice_totals.map((c) => [c.name, c] as const))('invoice: %s', (_name, c) => {
    const input: InvoiceInput = {
      lines: c.lines,
      discount_type: c.discount_type as InvoiceInput['discount_type'],
      discount_value: c.discount_value,
      fare: c.fare,
      round_off: c.round_off,
      is_export: c.export_type !== null,
      export_type: c.export_type as InvoiceInput['export_type'],
      interState: c.party_state !== null && c.party_state !== '27',
    };
    expect(invoiceTotals(input)).toEqual(c.expect);
  });

  it.each(cases.return_totals.map((c) => [c.name, c] as const))('sales return: %s', (_name, c) => {
    expect(salesReturnTotals(c.lines)).toEqual(c.expect);
  });
});

// Orders and quotations, checked against the server's figures from the same cases.
describe('shared worked cases: orders and quotations', () => {
  it.each(cases.order_totals.map((c) => [c.name, c] as const))('order: %s', (_name, c) => {
    const t = orderTotals({
      lines: c.lines,
      discount_type: c.discount_type as InvoiceInput['discount_type'],
      discount_value: c.discount_value,
      fare: c.fare,
      round_off: c.round_off,
      is_export: false,
      export_type: null,
      interState: c.party_state !== null && c.party_state !== '27',
    });
    expect(t).toMatchObject(c.expect);
  });

  it.each(cases.quotation_totals.map((c) => [c.name, c] as const))('quotation: %s', (_name, c) => {
    // Each line keeps its own unrounded tax, as the editor stores it when the line changes.
    const lines = c.lines.map((l) => ({
      ...l,
      tax_amount: lineTax(l.quantity * l.unit_price, l.tax_rate, l.is_tax_inclusive),
    }));
    const t = quotationTotals({
      lines,
      discount_type: c.discount_type as InvoiceInput['discount_type'],
      discount_value: c.discount_value,
      fare: c.fare,
      round_off: c.round_off,
    });
    expect(t).toEqual(c.expect);
  });
});

describe('discount and round-off rules', () => {
  it.each([
    ['percent', 10, 1000, 180, 100, 0.9, 162],
    ['flat', 1500, 1000, 180, 1000, 0, 0],
    ['flat', 0, 1000, 180.004, 0, 1, 180],
    [null, 50, 1000, 180, 0, 1, 180],
    ['percent', 10, 0, 5, 0, 1, 5],
  ] as const)('%s %s on %s (tax %s)', (type, value, s, t, discount, ratio, taxAfter) => {
    expect(documentDiscount(s, t, type, value)).toEqual({ discount, ratio, taxAfter });
  });

  it.each([
    [100.5, 0.5],
    [100.49, -0.49],
    [139.24, -0.24],
    [0, 0],
    [-2.5, 0.5], // a half goes toward positive infinity
  ])('round-off of %s is %s', (total, off) => expect(autoRoundOff(total)).toBe(off));

  it('an order holds the round-off in its grand total', () => {
    const t = orderTotals({
      lines: [{ quantity: 1, unit_price: 118, tax_rate: 18, is_tax_inclusive: false }],
      discount_type: null,
      discount_value: null,
      fare: 0,
      round_off: -0.24,
      is_export: false,
      export_type: null,
      interState: false,
    });
    expect([t.grandTotal, t.roundedTotal]).toEqual([139, 139]);
  });
});

describe('document variants', () => {
  it('a quotation taxes its stored line taxes and never rounds by itself', () => {
    const lines = [
      { quantity: 1, unit_price: 1000, tax_amount: 180, is_tax_inclusive: false },
      { quantity: 1, unit_price: 118, tax_amount: 18, is_tax_inclusive: true },
    ];
    expect(
      quotationTotals({ lines, discount_type: 'percent', discount_value: 10, fare: 5, round_off: null }),
    ).toEqual({ subtotal: 1118, discount: 111.8, taxAmount: 162, total: 1173.2, roundOff: 0, net: 1173.2 });
    expect(
      quotationTotals({ lines, discount_type: null, discount_value: null, fare: 0, round_off: 0.3 }).net,
    ).toBe(1298.3);
  });

  it('a sales return discounts per unit, taxes the rest and always re-sets the round-off', () => {
    const t = salesReturnTotals([
      { quantity: 2, unit_price: 100, tax_rate: 18, is_tax_inclusive: false, discount_per_unit: 10 },
      { quantity: 1, unit_price: 118, tax_rate: 18, is_tax_inclusive: true, discount_per_unit: 0 },
      { quantity: 0, unit_price: 50, tax_rate: null, is_tax_inclusive: false },
    ]);
    expect(t).toEqual({
      subtotal: 318,
      discount: 20,
      taxAmount: 50.4,
      total: 330.4,
      roundOff: -0.4,
      net: 330,
    });
    expect(discountPerUnit(30, 0)).toBe(0);
    expect(discountPerUnit(30, -3)).toBe(10);
  });

  it.each([
    ['exclusive with fare', false, 1185, 0],
    ['inclusive with fare', true, 1005, 0],
  ])('a bill %s', (_n, inclusive, net, roundOff) => {
    const t = billTotals([{ quantity: 10, unit_price: 100, tax_rate: 18, is_tax_inclusive: inclusive }], 5);
    expect([t.net, t.roundOff, t.discount]).toEqual([net, roundOff, 0]);
  });

  it('a purchase order rounds each line tax without the epsilon', () => {
    const t = purchaseOrderTotals(
      [{ quantity: 3, unit_price: 33.33, tax_rate: 18, is_tax_inclusive: false }],
      0,
    );
    expect([t.taxAmount, t.total, t.net]).toEqual([18, 117.99, 118]);
    // 1.005 as a binary figure sits below the half paisa: plain rounding keeps 1.00
    const edge = purchaseOrderTotals(
      [{ quantity: 1, unit_price: 20.1, tax_rate: 5, is_tax_inclusive: false }],
      0,
    );
    const invoice = billTotals([{ quantity: 1, unit_price: 20.1, tax_rate: 5, is_tax_inclusive: false }], 0);
    expect(edge.taxAmount).toBe(1);
    expect(invoice.taxAmount).toBe(1.01);
  });

  it("a purchase return takes the item's rate and flag, else the line's", () => {
    const line = { quantity: 1, unit_price: 118, tax_rate: 18, is_tax_inclusive: false };
    expect(purchaseReturnTotals([line], [{ tax_rate: 18, is_tax_inclusive: true }], 2).net).toBe(120);
    expect(purchaseReturnTotals([line], [null], 0).total).toBe(139.24);
  });
});

const item: ItemRecord = {
  id: 7,
  name: 'Soap',
  sku: 'SP-1',
  barcode: '890',
  item_company: { name: 'Acme' },
  item_category: null,
  units: [
    { unit_id: 1, is_base: true, conversion_rate: 1, unit: { id: 1, name: 'pc' } },
    { unit_id: 3, conversion_rate: 6, unit: { id: 3, name: 'pack' } },
    { unit_id: 2, conversion_rate: '12', unit: { id: 2, name: 'box' } },
  ],
  default_sales_unit_id: 2,
  default_purchase_unit_id: null,
  tax: { id: 11, name: 'GST 18%', rate: 18 },
  prices: [{ price_category_id: 4, sale_price: '8.5', tax_id: 12 }],
  mrp: 10,
};
const taxes = [
  { id: 10, name: 'GST 5%', rate: 5 },
  { id: 11, name: 'GST 18%', rate: 18 },
  { id: 12, name: 'GST 12%', rate: 12 },
];

describe('units, taxes and prices of a line', () => {
  it.each([
    ['sales', item, ['box', 'pc', 'pack']],
    ['purchase', item, ['pc', 'pack', 'box']],
    [
      'sales',
      {
        id: 1,
        name: 'x',
        base_unit: { id: 1, name: 'kg' },
        secondary_unit: { id: 5, name: 'bag' },
        conversion_rate: 25,
      },
      ['kg', 'bag'],
    ],
  ] as const)('%s units of %#', (side, it_, names) => {
    expect(unitOrder(it_ as ItemRecord, side).map((u) => u.name)).toEqual(names);
  });

  it.each([
    ['all', item, [11, 10, 12]],
    ['own', item, [11]],
    ['ownElseAll', item, [11]],
    ['ownElseAll', { tax: null }, [10, 11, 12]],
    ['own', { tax: null }, []],
  ] as const)('%s taxes', (mode, it_, ids) => {
    expect(taxOrder(it_, taxes, mode).map((t) => t.id)).toEqual(ids);
  });

  it('prices at MRP or the category price with its tax, by unit', () => {
    const entry = catalogueEntry(item, taxes);
    expect(entry.searchText).toBe('Soap SP-1 890 Acme');
    expect(priceLine(entry, null)).toEqual({
      item_id: 7,
      unit_id: 2,
      conversion_rate: 12,
      tax_id: 11,
      unit_price: 120,
    });
    expect(priceLine(entry, 4)).toMatchObject({ tax_id: 12, unit_price: 102 });
    expect(priceLine(entry, 4, { categoryTax: false })).toMatchObject({ tax_id: 11, unit_price: 102 });
    expect(priceLine(entry, 9)).toMatchObject({ unit_price: 120 });
  });

  it('a unit change keeps the price per base unit', () => {
    const box = changeUnit(
      { unit_price: 10, conversion_rate: 1 },
      { id: 2, name: 'box', conversion_rate: 12 },
    );
    expect(box.unit_price).toBe(120);
    expect(changeUnit(box, { id: 1, name: 'pc', conversion_rate: 1 }).unit_price).toBe(10);
    expect(
      changeUnit({ unit_price: 10, conversion_rate: null }, { id: 3, name: 'x', conversion_rate: 0 }),
    ).toEqual({
      unit_id: 3,
      unit_price: 10,
      conversion_rate: 1,
    });
  });
});

describe('guardrails', () => {
  const stock = new Map([
    [1, { current_stock: 5, threshold_qty: 2 }],
    [2, { current_stock: 1, threshold_qty: -1 }],
    [3, { current_stock: 10, threshold_qty: null }],
  ]);
  const lines = [
    { item_id: 1, quantity: 3 },
    { item_id: 1, quantity: 3 }, // the same item again adds to the first
    { item_id: 2, quantity: 9 },
    { item_id: 3, quantity: 9 },
    { item_id: 4, quantity: 1 }, // stock unknown: no checks
  ];

  it('stock per item', () => {
    const s = stockGuard(lines, stock);
    expect([...s.keys()]).toEqual([1, 2, 3]);
    expect(s.get(1)).toMatchObject({
      requestedQty: 6,
      postSaleStock: -1,
      isInsufficient: true,
      isBelowThreshold: true,
    });
    expect(s.get(2)).toMatchObject({ isInsufficient: false, isBelowThreshold: false });
    expect(s.get(3)).toMatchObject({ isInsufficient: false, isBelowThreshold: false });
  });

  it.each([
    ['over the limit on credit', 900, 1000, 200, 50, true, true, 50],
    ['at the limit', 900, 1000, 100, 0, true, false, 0],
    ['not a credit account', 900, 1000, 500, 0, false, false, 0],
    ['no limit', 900, null, 500, 0, true, false, 0],
    ['balance unknown', null, 1000, 5000, 0, true, false, 0],
  ] as const)('credit: %s', (_n, balance, limit, total, receipt, onCredit, exceeded, excess) => {
    const c = creditGuard(balance, limit, total, receipt, onCredit);
    expect([c.isCreditExceeded, c.excessAmount]).toEqual([exceeded, excess]);
  });

  it('blocking messages: credit first, stock only while negative stock is off', () => {
    const credit = creditGuard(900, 1000, 200, 50, true);
    const s = stockGuard(lines, stock);
    expect(blockingMessages(credit, s, false)).toEqual([
      'Credit limit exceeded by ₹50.00',
      'Insufficient stock: available 5, requested 6. Enable "Allow negative stock" to oversell.',
    ]);
    expect(blockingMessages(creditGuard(0, null, 1, 0, true), s, true)).toEqual([]);
  });
});
