import { describe, expect, it } from 'vitest';
import { formatStockQty, type StockUnit } from './stockQty';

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
