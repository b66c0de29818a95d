import { describe, expect, it } from 'vitest';
import { listParams, emptyFilters } from '@/shared/lists/docList';
import { approvalTag, RECEIPTS_LIST, receiptActions, sourceCell } from './receiptList';

const all = () => true;

describe('payment receipts list', () => {
  it.each([
    [{}, ['edit', 'delete']],
    [{ is_cheque: true, cheque_status: 'pending' }, ['edit', 'clear', 'bounce', 'delete']],
    [{ is_cheque: true, cheque_status: 'cleared' }, ['delete']],
    [{ source_ref: 'INV/25-26/0004' }, ['lock']],
    [{ deleted_at: '2026-04-01' }, []],
  ])('a receipt %j offers %j', (row, actions) => {
    expect(receiptActions(row, all)).toEqual(actions);
  });

  it.each([
    [
      { source_ref: 'POS/25-26/0009', source_invoice: { id: 4 } },
      { kind: 'link', type: 'POS', id: 4 },
    ],
    [
      { source_ref: 'INV/25-26/0002', source_invoice: { id: 7 } },
      { kind: 'link', type: 'SALES_INVOICE', id: 7 },
    ],
    [{ source_ref: 'INV/25-26/0002' }, { kind: 'auto' }],
    [{}, { kind: 'standalone', text: 'Standalone' }],
  ])('source of %j', (row, cell) => {
    expect(sourceCell(row)).toMatchObject(cell);
  });

  it('always sends the approval switch, and tags receipts not approved', () => {
    expect(listParams(RECEIPTS_LIST, emptyFilters(RECEIPTS_LIST), 1, 100)).toEqual({
      page: 1,
      per_page: 100,
      approval_status: 'approved',
    });
    expect([approvalTag({ approval_status: 'pending' })?.tone, approvalTag({})]).toEqual(['warning', null]);
  });
});
