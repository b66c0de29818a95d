import { describe, expect, it } from 'vitest';
import {
  aggregateLines,
  emptyFilters,
  filtering,
  fromQuery,
  listParams,
  pageFromQuery,
  periodTotal,
  serialNumber,
  setDeletedSwitch,
  toQuery,
  type DocListConfig,
} from './docList';

const invoices: DocListConfig = {
  resource: 'sales/invoices',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  extras: [
    { key: 'delivery_status', mirror: true },
    { key: 'source', empty: 'all', mirror: false },
  ],
};
const receipts: DocListConfig = {
  resource: 'sales/payment-receipts',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  searchKey: 'invoice_id_search',
  mirrorSearch: false,
  extras: [{ key: 'approval_status', empty: 'approved', alwaysSent: true }],
};
const debitNotes: DocListConfig = {
  resource: 'purchase/debit-notes',
  partyKey: 'vendor_ids',
  partyAddress: 'vendor_ids',
};

describe('document list conventions', () => {
  it.each([
    [
      invoices,
      {
        party_id: '7',
        search: 'INV/1',
        date_from: '2026-04-01',
        date_to: '2026-04-30',
        show_deleted: '1',
        delivery_status: 'dispatched',
        page: '3',
      },
    ],
    [invoices, { only_deleted: '1', date_from: '2026-04-01' }],
    [debitNotes, { vendor_ids: '3,9', page: '2' }],
    [receipts, { party_id: '0' }],
  ])('the address round-trips through the filters (%#)', (config, query) => {
    expect(toQuery(config, fromQuery(config, query), pageFromQuery(query))).toEqual(query);
  });

  it('keeps out of the address what it must not carry, and ignores nonsense', () => {
    const f = fromQuery(invoices, {
      party_id: 'x',
      date_from: '1/4/2026',
      page: '-2',
      show_deleted: '1',
      only_deleted: '1',
    });
    expect([f.partyIds, f.dateFrom, f.showDeleted, f.onlyDeleted, pageFromQuery({ page: '-2' })]).toEqual([
      [],
      null,
      false,
      true,
      1,
    ]);
    const r = { ...emptyFilters(receipts), search: 'RCPT/4', partyIds: [0, 5] };
    expect(toQuery(receipts, r, 1)).toEqual({ party_id: '0' }); // no number search, first party only
    const withSource = { ...emptyFilters(invoices), extra: { delivery_status: '', source: 'order' } };
    expect(toQuery(invoices, withSource, 1)).toEqual({});
  });

  it('asks for a start-only range as date_from alone, and sends a switch kept at its default when told', () => {
    const f = { ...emptyFilters(receipts), dateFrom: '2026-04-01', search: ' 12 ', createdBy: [2, 4] };
    expect(listParams(receipts, f, 2, 50)).toEqual({
      page: 2,
      per_page: 50,
      date_from: '2026-04-01',
      invoice_id_search: '12',
      created_by: '2,4',
      approval_status: 'approved',
    });
  });

  it('never has both deleted switches on; "Clear Filters" shows while anything differs', () => {
    const f = emptyFilters(invoices);
    expect(filtering(invoices, f)).toBe(false);
    setDeletedSwitch(f, 'onlyDeleted', true);
    setDeletedSwitch(f, 'showDeleted', true);
    expect([f.showDeleted, f.onlyDeleted]).toEqual([true, false]);
    setDeletedSwitch(f, 'onlyDeleted', true);
    expect([f.showDeleted, f.onlyDeleted]).toEqual([false, true]);
    setDeletedSwitch(f, 'onlyDeleted', false);
    expect(filtering(invoices, f)).toBe(false);
    f.extra.source = 'quotation';
    expect(filtering(invoices, f)).toBe(true);
    expect(filtering(invoices, { ...emptyFilters(invoices), search: '   ' })).toBe(false);
  });

  it.each([
    [1, 100, 0, 1],
    [1, 100, 99, 100],
    [3, 50, 4, 105],
    [2, 200, 0, 201],
  ])('SN on page %i of %i rows, position %i, is %i', (page, perPage, index, sn) => {
    expect(serialNumber(page, perPage, index)).toBe(sn);
  });

  it('reads the totals panel and the period total', () => {
    const agg = {
      bill_amount: 1500.5,
      by_payment_method: [
        { id: 1, type: 'cash', name: 'Cash', total: 1000, count: 1 },
        { id: null, type: null, name: 'Unpaid', total: 500.5, count: 3 },
      ],
    };
    expect(aggregateLines(agg).map((l) => [l.type, l.name, l.total, l.count])).toEqual([
      ['cash', 'Cash', 1000, '1 txn'],
      [null, 'Unpaid', 500.5, '3 txns'],
    ]);
    expect(periodTotal(agg, [])).toBe(1500.5);
    expect(periodTotal(null, [{ bill_amount: 10.1 }, { bill_amount: '0.2' }])).toBe(10.3);
  });
});
