import { describe, expect, it } from 'vitest';
import {
  forceCloseBody,
  forceCloseIntro,
  serialNumber,
  shiftQuery,
  tenderRows,
  varianceTone,
} from './shifts';

describe('POS shifts', () => {
  it.each([
    [10, 'positive'],
    [-0.01, 'negative'],
    [0.004, 'neutral'],
    [-0.004, 'neutral'],
    [null, 'neutral'],
  ])('variance %s is %s', (v, tone) => {
    expect(varianceTone(v)).toBe(tone);
  });

  it('numbers rows across pages and asks only with set filters', () => {
    expect(serialNumber(2, 100, 0)).toBe(101);
    expect(shiftQuery({ operatorId: null, status: '', openedBetween: null }, 1, 100)).toEqual({
      page: 1,
      per_page: 100,
    });
    expect(
      shiftQuery({ operatorId: 3, status: 'open', openedBetween: ['2025-06-01', '2025-06-30'] }, 2, 50),
    ).toEqual({
      page: 2,
      per_page: 50,
      operator_id: 3,
      status: 'open',
      date_from: '2025-06-01',
      date_to: '2025-06-30',
    });
  });

  it('lists tenders with the total last and trims the force-close note', () => {
    expect(tenderRows({ total: 300, CASH: 100, UPI: 200 })).toEqual([
      { key: 'CASH', amount: 100 },
      { key: 'UPI', amount: 200 },
      { key: 'total', amount: 300 },
    ]);
    expect(forceCloseBody(500, '   ')).toEqual({ counted_cash: 500 });
    expect(forceCloseBody(500, ' gone ')).toEqual({ counted_cash: 500, note: 'gone' });
    expect(forceCloseIntro(null)).toMatch(/^Closing operator's open shift/);
  });
});
