import { describe, expect, it } from 'vitest';
import cases from './money-cases.json';
import { posTotals, type PosTotalsInput } from './posTotals';

// The worked bills the server's tests check too: a sale totals the same on the device and on the server.
describe('posTotals', () => {
  it.each(cases.pos_totals.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const input: PosTotalsInput = {
      lines: c.lines,
      discount_type: c.discount_type as PosTotalsInput['discount_type'],
      discount_value: c.discount_value,
      fare: c.fare,
      interState: c.party_state !== null && c.party_state !== '27',
    };
    expect(posTotals(input)).toEqual(c.expect);
  });
});
