import { describe, expect, it } from 'vitest';
import { addVendorRow, preferRow, removeVendorRow, vendorChoices, vendorsComplete } from './itemVendors';

describe('item vendor rows', () => {
  it('prefers the first row added and passes the preference on when that row goes', () => {
    let rows = addVendorRow(addVendorRow([]));
    expect(rows.map((r) => r.is_preferred)).toEqual([true, false]);
    rows = preferRow(rows, 1);
    expect(rows.map((r) => r.is_preferred)).toEqual([false, true]);
    rows = removeVendorRow(rows, 1);
    expect(rows.map((r) => r.is_preferred)).toEqual([true]);
  });

  it('offers each vendor once and needs a vendor in every row', () => {
    const all = [{ id: 1 }, { id: 2 }, { id: 3 }];
    const rows = addVendorRow(addVendorRow([]));
    rows[0].vendor_id = 2;
    expect(vendorChoices(all, rows, 1).map((v) => v.id)).toEqual([1, 3]);
    expect(vendorChoices(all, rows, 0).map((v) => v.id)).toEqual([1, 2, 3]);
    expect(vendorsComplete(rows)).toBe(false);
    rows[1].vendor_id = 3;
    expect(vendorsComplete(rows)).toBe(true);
  });
});
