import { describe, expect, it } from 'vitest';
import { emptyFilters, listParams } from '@/shared/lists/docList';
import { paymentChoices, type PaymentAccount } from '@/shared/paymentChoice';
import {
  convertBody,
  defaultConvertChoice,
  isExpired,
  QUOTATIONS_LIST,
  quotationActions,
  switchStatus,
} from './quotationList';

const TODAY = '2026-12-17';
const all = () => true;

describe('quotations list', () => {
  it.each([
    [{ status: 'sent', valid_until: '2026-12-16' }, true],
    [{ status: 'draft', valid_until: '2026-12-17' }, false], // the day itself is still valid
    [{ status: 'draft', valid_until: '2026-12-17T00:00:00Z' }, false],
    [{ status: 'sent', valid_until: null }, false],
    [{ status: 'expired', valid_until: '2027-01-31' }, true],
    [{ status: 'converted', valid_until: '2026-01-01' }, false], // a converted quote never reads as expired
  ])('%j expired: %s', (q, expired) => {
    expect(isExpired(q, TODAY)).toBe(expired);
  });

  it.each([
    [{ status: 'draft' }, all, ['edit', 'convert', 'delete']],
    [{ status: 'sent', valid_until: '2026-12-01' }, all, ['edit', 'delete']],
    [{ status: 'accepted' }, all, ['view', 'convert', 'delete']],
    [{ status: 'rejected' }, all, ['view', 'delete']],
    [{ status: 'converted', valid_until: '2026-01-01' }, all, ['view', 'view-invoice', 'delete']],
    [{ status: 'draft' }, (p: string) => p === 'quotations.view', ['view']],
  ])('%j offers %j', (q, can, actions) => {
    expect(quotationActions(q, can, TODAY)).toEqual(actions);
  });

  it('sends the status switch, and clicking the active choice returns to "All"', () => {
    const f = emptyFilters(QUOTATIONS_LIST);
    expect(listParams(QUOTATIONS_LIST, f, 1, 100)).toEqual({ page: 1, per_page: 100 });
    f.extra.status = switchStatus(f.extra.status, 'expired');
    expect(listParams(QUOTATIONS_LIST, f, 1, 100)).toMatchObject({ status: 'expired' });
    expect(switchStatus('expired', 'expired')).toBe('');
  });

  const accounts: PaymentAccount[] = [
    { id: 1, name: 'Old Till', type: 'cash', is_active: false },
    { id: 2, name: 'Cash', type: 'cash' },
    { id: 3, name: 'Credit', type: 'credit' },
    {
      id: 4,
      name: 'HDFC',
      type: 'bank',
      has_cheque_facility: true,
      upi_ids: [{ upi_id: 'shop@hdfc', label: 'Counter' }],
    },
  ];

  it('preselects credit for a customer and cash for a walk-in, who is offered no credit', () => {
    const forCustomer = paymentChoices(accounts, 'invoice');
    const forWalkIn = paymentChoices(accounts, 'invoice', { noCredit: true });
    expect(defaultConvertChoice(forCustomer, false)?.payment_method_id).toBe(3);
    expect(forWalkIn.some((c) => c.type === 'credit')).toBe(false);
    expect(defaultConvertChoice(forWalkIn, true)?.payment_method_id).toBe(2);
  });

  it('sends the cheque flag and the reference only when given', () => {
    const [cash, , , cheque] = paymentChoices(accounts, 'invoice');
    expect(convertBody('2026-12-17', cash, 'ignored')).toEqual({
      invoice_date: '2026-12-17',
      payment_method_id: 2,
      bank_account_upi_id: null,
    });
    expect(convertBody('2026-12-17', cheque, ' 000123 ')).toMatchObject({
      is_cheque: true,
      reference_no: '000123',
    });
    expect(
      convertBody('2026-12-17', cash, '', {
        vehicle_number: ' MH04AB1234 ',
        lr_number: '',
        transport_mode: 'Road',
        distance_km: null,
      }),
    ).toEqual({
      invoice_date: '2026-12-17',
      payment_method_id: 2,
      bank_account_upi_id: null,
      vehicle_number: 'MH04AB1234',
      transport_mode: 'Road',
    });
    expect(convertBody('2026-12-17', null, '')).toEqual({
      invoice_date: '2026-12-17',
      payment_method_id: null,
      bank_account_upi_id: null,
    });
  });
});
