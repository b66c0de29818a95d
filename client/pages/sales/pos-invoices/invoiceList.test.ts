import { describe, expect, it } from 'vitest';
import { emptyFilters, fromQuery, listParams, toQuery } from '@/shared/lists/docList';
import { POS_LIST, statusOf } from './invoiceList';

describe('POS invoices list', () => {
  it('reads the address back: the deleted switch and the number search', () => {
    const f = fromQuery(POS_LIST, {
      show_deleted: '1',
      search: 'POS/25-26',
      page: '3',
      date_from: 'nope',
      party_id: '0',
    });
    expect(f).toMatchObject({ showDeleted: true, search: 'POS/25-26', dateFrom: null, partyIds: [0] });
  });

  it('mirrors only what is set, and asks the server with lists joined', () => {
    const f = {
      ...emptyFilters(POS_LIST),
      partyIds: [0, 7],
      warehouseIds: [1, 2],
      dateFrom: '2026-03-01',
      dateTo: '2026-03-05',
      extra: { customer_name_search: ' ravi ' },
    };
    expect(toQuery(POS_LIST, f, 1)).toEqual({
      party_id: '0',
      date_from: '2026-03-01',
      date_to: '2026-03-05',
    });
    expect(toQuery(POS_LIST, emptyFilters(POS_LIST), 1)).toEqual({});
    expect(listParams(POS_LIST, f, 1, 100)).toEqual({
      page: 1,
      per_page: 100,
      customer_ids: '0,7',
      warehouse_ids: '1,2',
      date_from: '2026-03-01',
      date_to: '2026-03-05',
      customer_name_search: 'ravi',
    });
  });

  it.each([
    [{ deleted_at: '2026-01-01', cancelled_at: '2026-01-01' }, 'Deleted'],
    [{ deleted_at: null, cancelled_at: '2026-01-01' }, 'Cancelled'],
    [{}, 'Completed'],
  ])('status of %j is %s', (row, status) => {
    expect(statusOf({ id: 1, invoice_id: 'X', invoice_date: '2026-01-01', bill_amount: 1, ...row })).toBe(
      status,
    );
  });
});
