import { describe, expect, it } from 'vitest';
import {
  anyFilter,
  emptyFilters,
  listQuery,
  partyChoices,
  stampText,
  timeline,
  unassignedOf,
  type Delivery,
} from './deliveryList';

const row = (id: number, extra: Partial<Delivery> = {}): Delivery => ({ id, status: 'pending', ...extra });

describe('deliveries list', () => {
  it('sends only the filled keys, "unassigned" among the agents and a start-only range', () => {
    const f = emptyFilters();
    expect(listQuery(f, 1, 50)).toEqual({ page: 1, per_page: 50 });
    expect(anyFilter(f)).toBe(false);
    Object.assign(f, {
      dates: ['2026-12-01', ''],
      sourceSearch: ' INV/12 ',
      invoice: 'empty',
      parties: [4, 9],
      agents: ['unassigned', 7],
      status: ['failed', 'returned'],
    });
    expect(listQuery(f, 2, 100)).toEqual({
      page: 2,
      per_page: 100,
      status: 'failed,returned',
      party_ids: '4,9',
      assigned_to_user_id: 'unassigned,7',
      date_from: '2026-12-01',
      source_search: 'INV/12',
      invoice_present: 'empty',
    });
    expect(anyFilter(f)).toBe(true);
  });

  it('party choices are distinct and by name; only unassigned rows count for bulk assignment', () => {
    const rows = [
      row(1, { party: { id: 2, name: 'Zeta' } }),
      row(2, { party: { id: 1, name: 'Alpha' }, assigned_to: { id: 5, name: 'Van' } }),
      row(3, { party: { id: 2, name: 'Zeta' } }),
      row(4, { party: null }),
    ];
    expect(partyChoices(rows)).toEqual([
      { id: 1, name: 'Alpha' },
      { id: 2, name: 'Zeta' },
    ]);
    expect(unassignedOf(rows).map((r) => r.id)).toEqual([1, 3, 4]);
    expect(unassignedOf([rows[1]!])).toEqual([]);
  });

  it('timeline in status order with the stamps in the business zone', () => {
    const d = row(1, {
      created_at: '2026-12-17 04:30:00.000000',
      failed_at: '2026-12-17 10:05:00',
      packed_at: null,
    });
    const t = timeline(d);
    expect(t.map((x) => x.label)).toEqual([
      'Created',
      'Assigned',
      'Packing',
      'Packed',
      'Dispatched',
      'Out for Delivery',
      'Delivered',
      'Failed',
      'Returned',
    ]);
    expect(t[0]!.at).toBe(stampText('2026-12-17 04:30:00'));
    expect(t[0]!.at).toMatch(/17 Dec 2026.*10:00/);
    expect(t[7]!.at).toMatch(/17 Dec 2026.*03:35/);
    expect(t[3]!.at).toBe('');
  });
});
