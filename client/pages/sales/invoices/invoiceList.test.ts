import { describe, expect, it } from 'vitest';
import { fromQuery, toQuery } from '@/shared/lists/docList';
import { deliverySwitchValue, rowActions, SALES_INVOICES_LIST, sourceTag } from './invoiceList';

const all = () => true;
const only =
  (...held: string[]) =>
  (p: string) =>
    held.includes(p);

describe('sales invoices list', () => {
  it.each([
    [{ status: 'draft' }, all, ['view', 'edit-draft', 'finalize', 'copy', 'delete']],
    [{ status: 'ACTIVE' }, all, ['view', 'edit', 'copy', 'delete']],
    [{ status: 'draft' }, only('sales_invoices.create'), ['view', 'finalize', 'copy']],
    [{ status: 'ACTIVE' }, only('sales_invoices.view'), ['view', 'copy']],
    [{ status: 'ACTIVE', deleted_at: '2026-04-01' }, all, ['view', 'copy']],
  ])('a row %j offers its actions by status and permission (%#)', (row, can, actions) => {
    expect(rowActions(row, can)).toEqual(actions);
  });

  it('mirrors the delivery states and reads them back into the switch', () => {
    const f = fromQuery(SALES_INVOICES_LIST, { delivery_status: 'dispatched', party_id: '4' });
    expect(deliverySwitchValue(f.extra.delivery_status)).toBe('dispatched');
    f.extra.delivery_status = ['failed', 'returned'];
    expect(deliverySwitchValue(f.extra.delivery_status)).toBe('');
    expect(toQuery(SALES_INVOICES_LIST, f, 1)).toEqual({ party_id: '4', delivery_status: 'failed,returned' });
  });

  it.each([
    [{ source_quotation_id: 3 }, 'From Quotation'],
    [{ sales_order_id: 8 }, 'From Sales Order'],
    [{}, null],
  ])('source tag of %j is %s', (row, tag) => {
    expect(sourceTag(row)).toBe(tag);
  });
});
