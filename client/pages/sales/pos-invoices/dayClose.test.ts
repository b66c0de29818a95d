import { describe, expect, it } from 'vitest';
import { applyFilters, batchSummary, description, type UninvoicedSale } from './dayClose';

const at = (y: number, m: number, d: number, h: number, min: number, s = 0, ms = 0) =>
  new Date(y, m - 1, d, h, min, s, ms).toISOString();
const sale = (id: number, over: Partial<UninvoicedSale> = {}): UninvoicedSale => ({
  id,
  customer_name: null,
  bill_amount: 100,
  created_by_user: { id: 1, name: 'Cashier' },
  created_at: at(2026, 3, 5, 12, 0),
  ...over,
});

describe('day close', () => {
  it('describes the list', () => {
    expect(description([])).toBe('Uninvoiced sales synced from all counters');
    expect(description([sale(1, { bill_amount: 123456.5 }), sale(2, { bill_amount: 1 })])).toBe(
      '2 uninvoiced · Rs 1,23,457.50 — match cash, then create invoices',
    );
  });

  it('filters on the device; "Created Between" takes the whole last day', () => {
    const list = [
      sale(1, { customer_name: 'Ravi Stores', created_at: at(2026, 3, 5, 23, 59, 59, 999) }),
      sale(2, { created_at: at(2026, 3, 6, 0, 0) }),
      sale(3, { created_by_user: { id: 2, name: 'Evening' }, created_at: at(2026, 3, 4, 0, 0) }),
    ];
    const ids = (f: Parameters<typeof applyFilters>[1]) => applyFilters(list, f).map((d) => d.id);
    expect(ids({ party: '', creatorId: null, between: ['2026-03-04', '2026-03-05'] })).toEqual([1, 3]);
    expect(ids({ party: 'walk', creatorId: null, between: null })).toEqual([2, 3]);
    expect(ids({ party: 'ravi', creatorId: null, between: null })).toEqual([1]);
    expect(ids({ party: '', creatorId: 2, between: null })).toEqual([3]);
  });

  it.each([
    [3, 3, { success: true, summary: 'Invoices created' }],
    [2, 3, { success: false, summary: 'Some sales failed', detail: '2 of 3 invoiced, 1 failed.' }],
  ])('%i of %i converted', (ok, total, expected) => {
    expect(batchSummary(ok, total)).toEqual(expected);
  });
});
