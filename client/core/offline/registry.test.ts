import { describe, expect, it } from 'vitest';
import { toRows } from './offlineData';
import { defaultToQuery, ResourceRegistry } from './registry';

describe('defaultToQuery', () => {
  it.each([
    [
      'customer ids as text, q, upper-case order',
      { customer_ids: '4,x,9', q: 'abc', sort_order: 'ASC' },
      { partyIds: [4, 9], search: 'abc' },
    ],
    [
      'first present name of each group wins; empty and null skipped',
      { date_from: '', from_date: '2025-04-01', to_date: null, end_date: '2025-04-30', search: 'a', q: 'b' },
      { docDateFrom: '2025-04-01', docDateTo: '2025-04-30', search: 'a' },
    ],
    [
      'lists kept as lists, unreadable ids dropped, an empty result left out',
      { warehouse_ids: [1, '2', 'z'], party_id: 'x', sort_by: 'amount', sort_order: 'desc' },
      { warehouseIds: [1, 2], sortBy: 'amount', sortOrder: 'desc' },
    ],
    ['nothing given', {}, {}],
  ])('%s', (_name, params, spec) => {
    expect(defaultToQuery(params)).toEqual(spec);
  });
});

describe('registry columns', () => {
  const invoices = ResourceRegistry.get('sales/invoices')!.columns;
  const purchases = ResourceRegistry.get('purchase/invoices')!.columns;
  const parties = ResourceRegistry.get('master/parties')!.columns;

  it('walks the resources in sync order', () => {
    expect([...ResourceRegistry.keys()]).toEqual([
      'sales/invoices',
      'purchase/invoices',
      'master/parties',
      'master/items',
    ]);
  });

  it.each([
    ['an empty text still counts as present', () => invoices.docDate!({ invoice_date: '', date: 'x' }), ''],
    [
      'null falls to the next field',
      () => invoices.docDate!({ invoice_date: null, date: '2025-01-02' }),
      '2025-01-02',
    ],
    ['purchase bill date', () => purchases.docDate!({ bill_date: '2025-02-03' }), '2025-02-03'],
    ['a numeric text is read as a number', () => invoices.partyId!({ customer_id: '12' }), 12],
    [
      'an unreadable text gives null, not the next field',
      () => invoices.amount!({ bill_amount: 'n/a', total: 5 }),
      null,
    ],
    ['amount falls through to total', () => invoices.amount!({ grand_total: null, total: 7.5 }), 7.5],
    ['a boolean is not a number', () => invoices.warehouseId!({ warehouse_id: true }), null],
    ['status text of a number', () => invoices.status!({ status: 3 }), '3'],
    ['active party', () => parties.status!({ is_active: true }), 'active'],
    ['inactive party', () => parties.status!({ is_active: false }), 'inactive'],
    ['unknown activity', () => parties.status!({ is_active: 1 }), null],
  ])('%s', (_name, read, expected) => {
    expect(read()).toBe(expected);
  });
});

describe('toRows', () => {
  it('keeps records with a numeric id and fills the columns', () => {
    const rows = toRows('sales/invoices', [
      {
        id: 5,
        updated_at: '2025-01-01 00:00:00.000000',
        invoice_date: '2025-01-01',
        customer_id: 3,
        bill_amount: '10.50',
      },
      { id: '6', invoice_date: '2025-01-02' },
      { id: 7, deleted_at: '2025-02-01 00:00:00' },
    ]);
    expect(rows).toEqual([
      {
        id: 5,
        updatedAt: '2025-01-01 00:00:00.000000',
        docDate: '2025-01-01',
        partyId: 3,
        warehouseId: null,
        status: null,
        amount: 10.5,
        deletedAt: null,
        record: expect.objectContaining({ id: 5 }),
      },
      expect.objectContaining({ id: 7, updatedAt: '', deletedAt: '2025-02-01 00:00:00' }),
    ]);
  });

  it('gives nothing for an unregistered resource', () => {
    expect(toRows('pos/options', [{ id: 1 }])).toEqual([]);
  });
});
