import { describe, expect, it } from 'vitest';
import type { DocumentLine } from '@/shared/documents/lines';
import {
  conversionLanding,
  convertible,
  displayNumber,
  editable,
  newQuotation,
  quotationBody,
  quotationFigures,
  shownStatus,
  statusChanges,
  validateQuotation,
  validationToast,
  type QuotationForm,
} from './quotationForm';

const line = (over: Partial<DocumentLine> = {}): DocumentLine => ({
  key: 'k',
  item_id: 1,
  unit_id: 1,
  quantity: 1,
  unit_price: 1000,
  conversion_rate: 1,
  tax_id: 5,
  tax_rate: 18,
  tax_amount: 180,
  is_tax_inclusive: false,
  mrp: 1000,
  ...over,
});
const form = (over: Partial<QuotationForm> = {}): QuotationForm => ({
  ...newQuotation('2026-12-17', 1),
  customer_phone: '9876501234',
  items: [line()],
  ...over,
});

describe('quotation validation', () => {
  it.each([
    [
      'walk-in without a mobile',
      { customer_phone: '' },
      'customer_phone',
      'Phone number is required for walk-in',
    ],
    [
      'mobile starting with 5',
      { customer_phone: '5876501234' },
      'customer_phone',
      'Enter a valid 10-digit Indian mobile number',
    ],
    [
      'nine digits',
      { customer_phone: '987650123' },
      'customer_phone',
      'Enter a valid 10-digit Indian mobile number',
    ],
    ['no warehouse', { warehouse_id: null }, 'warehouse_id', 'Warehouse is required'],
    ['no date', { quotation_date: '' }, 'quotation_date', 'Date is required'],
    ['no lines', { items: [] }, 'items', 'Add at least one item'],
  ] as const)('%s', (_name, over, field, message) => {
    expect(validateQuotation(form(over as Partial<QuotationForm>))[field]).toBe(message);
  });

  it('a customer needs no mobile; a valid walk-in passes', () => {
    expect(validateQuotation(form({ customer_id: 7, customer_phone: '' }))).toEqual({});
    expect(validateQuotation(form())).toEqual({});
  });

  it('missing lines have their own toast', () => {
    expect(validationToast(validateQuotation(form({ items: [] })))).toEqual({
      summary: 'Items required',
      detail: 'Add at least one item',
    });
    expect(validationToast({})).toBeNull();
  });
});

describe('quotation figures and body', () => {
  it('never sets the round-off by itself and ends in the typed one', () => {
    const f = form({ fare: 5, discount_value: 10, round_off: 0.3 });
    const t = quotationFigures(f, true);
    expect(t).toMatchObject({ subtotal: 1000, discountAmount: 100, taxAmount: 162, roundedTotal: 1067.3 });
    // Without the discount permission no discount is taken or sent.
    expect(quotationFigures(f, false).roundedTotal).toBe(1185.3);
    const body = quotationBody(f, t, true);
    expect(body).toMatchObject({
      bill_amount: 1067.3,
      round_off: 0.3,
      discount_type: 'percent',
      customer_id: null,
    });
    expect((body.items as Record<string, unknown>[])[0]).toMatchObject({ tax_rate: 18, tax_amount: 180 });
    expect(quotationBody(form({ customer_id: 7, customer_phone: '98' }), t, false)).toMatchObject({
      customer_phone: null,
      discount_type: null,
    });
  });
});

describe('quotation status, number and conversion', () => {
  // [stored status, valid until, shown, changes offered, editable, convertible]
  it.each([
    ['draft', null, 'draft', ['rejected'], true, true],
    ['sent', '2026-12-17', 'sent', ['rejected'], true, true],
    ['accepted', null, 'accepted', ['rejected'], false, true],
    ['draft', '2026-12-16', 'expired', [], false, false],
    ['rejected', null, 'rejected', [], false, false],
    ['converted', '2026-01-01', 'converted', [], false, false],
  ] as const)('%s until %s', (status, until, shown, changes, canEdit, canConvert) => {
    const s = shownStatus(status, until, '2026-12-17');
    expect(s).toBe(shown);
    expect(statusChanges(s)).toEqual(changes);
    expect(editable(s)).toBe(canEdit);
    expect(convertible(s, true, () => true)).toBe(canConvert);
  });

  it('converting needs a saved quotation and the invoice permission', () => {
    expect(convertible('draft', false, () => true)).toBe(false);
    expect(convertible('draft', true, (p) => p !== 'sales_invoices.create')).toBe(false);
  });

  it('shows the server number, else QT-<id>, and lands a walk-in on the POS list', () => {
    expect(displayNumber({ id: 4, quotation_id: 'QT/2026-27/0004' })).toBe('QT/2026-27/0004');
    expect(displayNumber({ id: 4, quotation_id: null })).toBe('QT-4');
    expect(conversionLanding(true, 31)).toEqual({ name: 'sales-pos-invoices', query: { view_id: '31' } });
    expect(conversionLanding(false, 32)).toEqual({ name: 'sales-invoices', query: { view_id: '32' } });
  });
});
