import { describe, expect, it } from 'vitest';
import { formatStockQty, stockBreakdown, stockIndicator, type StockInfo, type StockUnit } from './stockQty';

const tablets: StockUnit[] = [
  { unit_id: 3, conversion_rate: 100, unit: { id: 3, name: 'box' } },
  { unit_id: 1, conversion_rate: 1, is_base: true, unit: { id: 1, name: 'tablet' } },
  { unit_id: 2, conversion_rate: 10, unit: { id: 2, name: 'strip' } },
];
const pieces: StockUnit[] = [
  { unit_id: 7, conversion_rate: 1, is_base: true, name: 'Pieces', symbol: 'pcs' },
  { unit_id: 8, conversion_rate: 12, name: 'Dozen', symbol: 'dz' },
];

describe('formatStockQty', () => {
  it.each<[string, number, StockUnit[] | null, number | null, number | null, string]>([
    ['three units', 235, tablets, null, null, '2 box 3 strip 5 tablet'],
    ['negative', -235, tablets, null, null, '-2 box 3 strip 5 tablet'],
    ['zero', 0, tablets, null, null, '0 box'],
    ['less than one box falls to the largest unit that fits', 37, tablets, null, null, '3 strip 7 tablet'],
    ['only base units', 7, tablets, null, null, '7 tablet'],
    ['no units', 12.34567, null, null, null, '12.346'],
    ['no units, trailing zeros dropped', 5.1, [], null, null, '5.1'],
    ['a fractional rest', 26.5, pieces, null, null, '2 dz 2.5 pcs'],
    ['a preferred unit', 235, tablets, 2, null, '23 strip 5 tablet'],
    ['a preferred and a second unit', 1234, tablets, 3, 2, '12 box 3 strip 4 tablet'],
    ['a second unit that is the base is not used', 235, tablets, 3, 1, '2 box 35 tablet'],
    [
      'labels fall back to the base label',
      24,
      [{ conversion_rate: 1, is_base: true }, { conversion_rate: 12 }],
      null,
      null,
      '2 Unit',
    ],
  ])('%s', (_case, qty, units, preferred, second, expected) => {
    expect(formatStockQty(qty, units, preferred, second)).toBe(expected);
  });
});

describe('stockBreakdown ("Stock Details")', () => {
  it.each<[string, number, StockUnit[], string]>([
    ['every unit used', 235, tablets, '2 box + 3 strip + 5 tablet'],
    ['a negative stock takes the minus sign', -235, tablets, '\u22122 box + 3 strip + 5 tablet'],
    ['nothing left over names the base unit only when nothing was added', 200, tablets, '2 box'],
    ['zero', 0, tablets, '0 tablet'],
    ['a fractional rest', 26.5, pieces, '2 Dozen + 2.5 Pieces'],
    ['a rest below half a thousandth is dropped', 24.0004, pieces, '2 Dozen'],
  ])('%s', (_case, stock, units, text) => {
    expect(stockBreakdown(stock, units).text).toBe(text);
  });

  it('lists the units largest first with quantities, rates and tags', () => {
    const big: StockUnit[] = [
      ...tablets,
      { unit_id: 4, conversion_rate: 123456.789, unit: { id: 4, name: 'pallet' } },
    ];
    const { rows } = stockBreakdown(-235, big, {
      displayUnit1Id: 3,
      displayUnit2Id: 2,
      defaultSalesUnitId: 2,
      defaultPurchaseUnitId: 3,
    });
    expect(rows.map((r) => [r.name, r.qty, r.conversion, r.tags.join(','), r.isBase])).toEqual([
      ['pallet', '0.002', '1 = 1,23,456.79 tablet', '', false],
      ['box', '2.35', '1 = 100 tablet', 'Display,Purchase', false],
      ['strip', '23.5', '1 = 10 tablet', 'Display,Sales', false],
      ['tablet', '235', '—', '', true],
    ]);
  });
});

describe('stockIndicator', () => {
  const info = (over: Partial<StockInfo>): StockInfo => ({
    currentStock: 4,
    requestedQty: 6,
    postSaleStock: -2,
    thresholdQty: 10,
    isInsufficient: false,
    isBelowThreshold: false,
    ...over,
  });
  it.each<[string, StockInfo | null, ReturnType<typeof stockIndicator>]>([
    ['enough stock shows nothing', info({}), null],
    ['no info shows nothing', null, null],
    [
      'insufficient wins over below threshold',
      info({ isInsufficient: true, isBelowThreshold: true }),
      {
        tone: 'danger',
        label: 'Only 4 avl',
        tooltip: [
          'Available stock: 4',
          'Requested: 6',
          'Shortfall: 2',
          'Selling beyond available stock — stock will go negative.',
        ],
      },
    ],
    [
      'below threshold',
      info({ currentStock: 12.5, requestedQty: 4, postSaleStock: 8.5, isBelowThreshold: true }),
      {
        tone: 'warning',
        label: '8.5 after sale',
        tooltip: [
          'Available stock: 12.5',
          'Requested: 4',
          'After this sale: 8.5',
          'Reorder level: 10',
          'Stock will fall below reorder level. Consider placing a purchase order.',
        ],
      },
    ],
  ])('%s', (_case, input, expected) => {
    expect(stockIndicator(input)).toEqual(expected);
  });
});
